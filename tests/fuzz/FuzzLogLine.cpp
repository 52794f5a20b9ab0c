// Every question about a line, asked of any bytes, and compared with the
// reference decoder (tests/model), which reads the line layout with
// std::string and converts numbers with the C library. The date of the line is
// also turned into a date point and formatted, and compared with mktime and
// strftime.
#include "fuzz/FuzzSupport.h"
#include "logline/LogLine.h"
#include "model/ReferenceDecoder.h"
#include "platform/Time.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace orvelle::fuzz {

namespace {

// The date point of the line against mktime and strftime in the C locale,
// with TZ=UTC, wherever mktime can represent the date.
void CheckDate(int year, int month, int day, const std::string& shown) {
    const auto point = CTime::FromDate(year, month, day);
    if (year < INT_MIN + 1900)
        return;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_isdst = -1;
    const std::time_t moment = std::mktime(&date);
    if (moment == static_cast<std::time_t>(-1))
        return;
    FUZZ_CHECK(point.has_value() == (moment >= 0), shown);
    if (!point || moment < 0)
        return;
    FUZZ_CHECK(point->GetDayNumber() == moment / 86400, shown);
    if (date.tm_year > INT_MAX - 1900)
        return; // glibc's %Y overflows there; the date point's year does not
    char expected[128];
    std::strftime(expected, sizeof expected, "%A, %B, %d, %Y. %X", &date);
    std::string actual;
    point->Format(actual, "%A, %B, %d, %Y. %X");
    FUZZ_CHECK(actual == expected, shown + " gives " + actual + ", not " + expected);
}

} // namespace

int FuzzLogLine(const std::uint8_t* data, std::size_t size) {
    static const bool utc = [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        return true;
    }();
    (void)utc;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = Printable(text);
    const CLogLine line(text);
    const model::CReferenceLine e = model::ReferenceDecode(text);

    FUZZ_CHECK(line.GetTag() == e.tag, shown);
    FUZZ_CHECK(line.GetConnectionNumber() == e.number, shown);
    FUZZ_CHECK(line.GetLocalAddress() == e.address, shown);
    FUZZ_CHECK(line.IsClosingConnection() == e.closing, shown);
    FUZZ_CHECK(line.IsSentFile() == e.sent, shown);
    FUZZ_CHECK(line.IsReceivedFile() == e.received, shown);
    const double kilobytes = line.GetTransferSize();
    FUZZ_CHECK(std::isfinite(kilobytes), shown);
    FUZZ_CHECK(model::SameKilobytes(kilobytes, e.kilobytes),
               shown + " gives " + std::to_string(kilobytes) + ", not " +
                   std::to_string(e.kilobytes));
    FUZZ_CHECK(line.GetLoginKind() == e.kind, shown);
    const std::string_view kindText = ToText(line.GetLoginKind());
    FUZZ_CHECK(kindText == "Anonymous" || kindText == "Closing" || kindText == "User", shown);
    FUZZ_CHECK(line.GetSentFileName() == e.sentName, shown);
    FUZZ_CHECK(line.GetMonth() == e.month, shown);
    FUZZ_CHECK(line.GetDay() == e.day, shown);
    FUZZ_CHECK(line.GetYear() == e.year, shown);

    // The facts at once agree with the questions one by one.
    const CLineFacts facts = line.Decode();
    const LineKind kind = e.lineKind;
    FUZZ_CHECK(facts.kind == kind,
               shown + " decodes as kind " + std::to_string(static_cast<int>(facts.kind)));
    if (kind != LineKind::Other)
        FUZZ_CHECK(facts.number == e.number, shown);
    FUZZ_CHECK(facts.address == (kind == LineKind::Connection ? e.address : ""), shown);
    FUZZ_CHECK(facts.name == (kind == LineKind::Sent ? e.sentName : ""), shown);
    const bool transfer = kind == LineKind::Sent || kind == LineKind::Received;
    FUZZ_CHECK(model::SameKilobytes(facts.kilobytes, transfer ? e.kilobytes : 0.0),
               shown + " decodes " + std::to_string(facts.kilobytes) + " kilobytes");

    // A copy answers the same.
    const CLogLine copy = line;
    FUZZ_CHECK(copy.m_text == text && copy.GetSentFileName() == line.GetSentFileName(), shown);

    CheckDate(line.GetYear(), line.GetMonth(), line.GetDay(), shown);
    return 0;
}

} // namespace orvelle::fuzz

ORVELLE_FUZZ_ENTRY(orvelle::fuzz::FuzzLogLine)
