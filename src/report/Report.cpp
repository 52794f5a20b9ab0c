#include "report/Report.h"

#include "platform/Progress.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

#include <algorithm>

namespace orvelle {

namespace report {

std::optional<std::string> IsoDate(int year, int month, int day) {
    const auto point = CTime::FromDate(year, month, day);
    if (!point)
        return std::nullopt;
    std::string text;
    point->Format(text, "%Y-%m-%d");
    return text;
}

std::optional<std::string> IsoDay(std::int64_t day) {
    if (day == kUnknownDay)
        return std::nullopt;
    const auto point = CTime::FromDayNumber(day);
    if (!point)
        return std::nullopt;
    std::string text;
    point->Format(text, "%Y-%m-%d");
    return text;
}

std::array<CSummaryFigure, kSummaryFigures> SummaryFigures(const CRunSummary& s) {
    return {{
        {"lines_read", "Lines read", s.linesRead},
        {"lines_consumed_by_look_ahead", "Lines consumed by the look-ahead",
         s.linesConsumedByLookAhead},
        {"lines_outside_date_window", "Lines outside the date window", s.linesOutsideDateWindow},
        {"connections_opened", "Connections opened", s.connectionsOpened},
        {"connections_refused", "Connection lines ignored (number open, or another site)",
         s.connectionsRefused},
        {"connections_left_open", "Connections left open at the end", s.connectionsLeftOpen},
        {"closing_lines", "Closing lines", s.closingLines},
        {"transfers_counted", "Transfers counted", s.transfersCounted},
        {"ignored_without_connection_number",
         "Ignored: closing or transfer line without connection number", s.ignoredWithoutNumber},
        {"ignored_no_open_connection", "Ignored: transfer of no open connection",
         s.ignoredNoOpenConnection},
        {"ignored_outside_site_filter", "Ignored: transfer outside the site filter",
         s.ignoredOtherSite},
        {"other_lines", "Other lines", s.otherLines},
    }};
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(c);
            }
            break;
        }
    }
    out.push_back('"');
}

std::string IsoDateTime(std::time_t moment) {
    const CTime local = CTime::FromTimeT(moment);
    std::string text;
    local.Format(text, "%Y-%m-%dT%H:%M:%S");
    // The offset is what the local time's seconds since 1970 differ from the
    // moment's, in whole minutes.
    const auto digits = [&](std::size_t at) {
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const std::size_t time = text.size() - 8;
    const std::int64_t localSeconds = local.GetDayNumber() * 86400 + digits(time) * 3600 +
                                      digits(time + 3) * 60 + digits(time + 6);
    const std::int64_t offset = (localSeconds - static_cast<std::int64_t>(moment)) / 60;
    const std::int64_t minutes = offset < 0 ? -offset : offset;
    const auto two = [&](std::int64_t value) {
        text.push_back(static_cast<char>('0' + value / 10 % 10));
        text.push_back(static_cast<char>('0' + value % 10));
    };
    text.push_back(offset < 0 ? '-' : '+');
    two(minutes / 60);
    text.push_back(':');
    two(minutes % 60);
    return text;
}

std::array<std::uint8_t, 32> Sha256(std::string_view data) {
    static constexpr std::uint32_t kRound[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto rotate = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };
    // The message, a one bit, zeros to 56 bytes of the last block, its length in bits.
    std::string padded(data);
    padded.push_back('\x80');
    while (padded.size() % 64 != 56)
        padded.push_back('\0');
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded.push_back(static_cast<char>(bits >> shift & 0xFF));
    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int k = 0; k < 4; ++k)
                w[i] = w[i] << 8 | static_cast<unsigned char>(padded[block + 4 * i + k]);
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        std::copy(std::begin(state), std::end(state), v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
            const std::uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (int i = 0; i < 8; ++i)
            state[i] += v[i];
    }
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 |
                                    (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < size ? std::uint32_t{bytes[i + 2]} : 0);
        text.push_back(kDigits[group >> 18 & 63]);
        text.push_back(kDigits[group >> 12 & 63]);
        text.push_back(i + 1 < size ? kDigits[group >> 6 & 63] : '=');
        text.push_back(i + 2 < size ? kDigits[group & 63] : '=');
    }
    return text;
}

void CTopFiles::Offer(const CSiteStats& site, std::uint64_t number,
                      const std::vector<std::unique_ptr<CFileTally>>& tallies) {
    const auto before = [](const CEntry& a, const CEntry& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.name != b.name)
            return a.name < b.name;
        return a.number < b.number;
    };
    // Only a name that beats the last one kept can enter a full list.
    for (const auto& tally : tallies) {
        if (m_entries.size() >= m_size &&
            !before({{}, tally->m_name, tally->m_count, number}, m_entries.back()))
            continue;
        CEntry entry{site.m_address, tally->m_name, tally->m_count, number};
        m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, before),
                         std::move(entry));
        if (m_entries.size() > m_size)
            m_entries.pop_back();
    }
}

namespace {

std::unique_ptr<CReportWriter> MakeWriter(const CReportInput& input) {
    switch (input.settings.format) {
    case ReportFormat::Json:
        return MakeJsonReport(input);
    case ReportFormat::Csv:
    case ReportFormat::CsvFiles:
    case ReportFormat::CsvDays:
        return MakeCsvReport(input);
    case ReportFormat::Html:
        return MakeHtmlReport(input);
    case ReportFormat::Text:
        break;
    }
    return MakeTextReport(input);
}

} // namespace

} // namespace report

std::optional<ReportFormat> FormatForPath(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension;
    for (const char c : name.substr(dot + 1))
        extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    // Every format that a report file's name can choose.
    const struct {
        const char* extension;
        ReportFormat format;
    } byExtension[] = {
        {"json", ReportFormat::Json},
        {"csv", ReportFormat::Csv},
        {"html", ReportFormat::Html},
        {"htm", ReportFormat::Html},
    };
    for (const auto& entry : byExtension)
        if (extension == entry.extension)
            return entry.format;
    return std::nullopt;
}

bool WriteReport(CFile& file, CAccumulator& stats, const CReportSettings& settings,
                 CReportProgress& progress) {
    using namespace report;
    CSiteList& sites = stats.m_sites;
    const CProgressScale scale(sites.GetCount());
    progress.SetRange(scale(sites.GetCount()));

    const std::unique_ptr<CReportWriter> writer = MakeWriter({stats, settings});
    CReportBuffer out(file);
    writer->WriteHead(out);
    for (std::uint64_t number = 1; out.IsOk() && !sites.IsEmpty() && !progress.StopRequested();
         ++number) {
        if (number % scale.GetDivisor() == 0)
            progress.Step();
        const std::unique_ptr<CSiteStats> site = sites.RemoveHead();
        writer->WriteSite(out, *site, number);
        out.Flow();
    }
    writer->WriteTail(out);
    return out.Finish();
}

} // namespace orvelle
