// What the forms of the report share: the form a report's name chooses, the
// time of writing with its offset from UTC, and the digest by which the
// page's policy admits its script.
#include "report/ReportParts.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(ReportPartsTest, AReportsNameChoosesItsFormByItsExtension) {
    const struct {
        const char* path;
        std::optional<ReportFormat> format;
    } cases[] = {
        {"week.json", ReportFormat::Json}, {"week.JSON", ReportFormat::Json},
        {"a/b.csv", ReportFormat::Csv},    {"a\\b.Html", ReportFormat::Html},
        {"week.htm", ReportFormat::Html},  {"Results.rpt", std::nullopt},
        {"week.json.txt", std::nullopt},   {"week", std::nullopt},
        {".json", std::nullopt},           {"dir.json/week", std::nullopt},
        {"week.", std::nullopt},           {"-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
}

#ifndef _WIN32
// Sets the time zone for one test.
class CZone {
public:
    explicit CZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CZone() {
        ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old = "UTC";
};

TEST(ReportPartsTest, TheTimeOfWritingCarriesItsOffsetFromUtc) {
    const std::time_t winter = 1797858309; // 2026-12-21 13:05:09 UTC
    const std::time_t summer = 1782997509; // 2026-07-02 13:05:09 UTC
    const struct {
        const char* zone;
        std::time_t moment;
        const char* text;
    } cases[] = {
        {"UTC0", winter, "2026-12-21T13:05:09+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, "2026-12-21T14:05:09+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, "2026-07-02T15:05:09+02:00"},
        {"IST-5:30", winter, "2026-12-21T18:35:09+05:30"},
        {"NST3:30", winter, "2026-12-21T09:35:09-03:30"},
        {"EST5", winter, "2026-12-21T08:05:09-05:00"},
        {"XMT-14", winter, "2026-12-22T03:05:09+14:00"},
    };
    for (const auto& c : cases) {
        const CZone zone(c.zone);
        EXPECT_EQ(report::IsoDateTime(c.moment), c.text) << c.zone;
    }
}
#endif

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        static constexpr char kHex[] = "0123456789abcdef";
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// The test vectors of FIPS 180-2 and RFC 4648, and messages whose padding
// spills into a second block.
TEST(ReportPartsTest, DigestAndBase64GiveTheirStandardsVectors) {
    const struct {
        std::string message;
        const char* digest;
    } digests[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& d : digests)
        EXPECT_EQ(Hex(report::Sha256(d.message)), d.digest) << d.message.size();
    const struct {
        const char* bytes;
        const char* text;
    } texts[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe\xfd", "//79"}};
    for (const auto& t : texts) {
        const std::string bytes = t.bytes;
        EXPECT_EQ(report::Base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  t.text);
    }
}

} // namespace
} // namespace orvelle
