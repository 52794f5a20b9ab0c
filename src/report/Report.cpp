/*
 * Drives the writing of a report and holds the helpers that its forms share for dates, byte
 * counts, JSON strings and the list of top files. WriteReportForm picks one writer by the format
 * in the settings, then alternates between taking a site out of the statistics and letting the
 * writer put its text in the buffer. Because the sites are consumed on the way, one set of
 * statistics yields one report. The conversions that can fail return an empty optional, which
 * leaves the choice of a substitute to the caller.
 */
#include "report/Report.h"

#include "platform/Progress.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

#include <algorithm>
#include <cmath>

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

// Each part gets exactly two digits, so 3725 gives 1, 2 and 5, hence "01:02:05". This needs
// seconds that are not negative and fewer than 100 hours.
std::string TimeOfDayText(int seconds) {
    std::string text;
    for (const int part : {seconds / 3600, seconds / 60 % 60, seconds % 60}) {
        text.append(text.empty() ? "" : ":");
        text.push_back(static_cast<char>('0' + part / 10));
        text.push_back(static_cast<char>('0' + part % 10));
    }
    return text;
}

std::optional<std::uint64_t> WholeBytes(double kilobytes) noexcept {
    // Times 1024 is exact: only the exponent changes.
    const double bytes = std::round(kilobytes * 1024.0);
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. The cast below is undefined outside this range.
    if (!(bytes >= 0.0 && bytes < 18446744073709551616.0))
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

void AppendBytes(std::string& out, double kilobytes, std::string_view none) {
    if (const auto bytes = WholeBytes(kilobytes))
        AppendUnsigned(out, *bytes);
    else
        out.append(none);
}

const CSiteHours& HoursOf(const CSiteStats& site) noexcept {
    // One static empty object serves every site without hours, so the reference returned never
    // points to a temporary. Otherwise it refers into the site and is good only while the site
    // lives.
    static const CSiteHours kNone;
    return site.m_hours ? *site.m_hours : kNone;
}

std::array<CSummaryFigure, kSummaryFigures> SummaryFigures(const CRunSummary& s) {
    // The rows stand in the order the array gives its readers, and their number must agree with
    // kSummaryFigures: with fewer, the array would end in empty figures.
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
    // The text ends in "HH:MM:SS", so the hour starts 8 characters before the end, the minute 3
    // after it and the second 6. Taken from the end, the place doesn't depend on the width of the
    // year.
    const std::size_t time = text.size() - 8;
    const std::int64_t localSeconds = local.GetDayNumber() * 86400 + digits(time) * 3600 +
                                      digits(time + 3) * 60 + digits(time + 6);
    const std::int64_t offset = (localSeconds - static_cast<std::int64_t>(moment)) / 60;
    // The sign is split off first so that division and remainder work on a positive number: -210
    // minutes gives 3 and 30, written "-03:30".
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

void CTopFiles::Offer(const CSiteStats& site, std::uint64_t number,
                      const std::vector<std::unique_ptr<CFileTally>>& tallies) {
    // The site's number settles ties, so equal names with equal counts from different sites keep a
    // fixed order.
    const auto before = [](const CEntry& a, const CEntry& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.name != b.name)
            return a.name < b.name;
        return a.number < b.number;
    };
    // Only a name that beats the last one kept can enter a full list.
    for (const auto& tally : tallies) {
        // The trial entry leaves the site empty because the order doesn't look at it. The list
        // must allow at least one entry, as back() needs one.
        if (m_entries.size() >= m_size &&
            !before({{}, tally->m_name, tally->m_count, number}, m_entries.back()))
            continue;
        CEntry entry{site.m_address, tally->m_name, tally->m_count, number};
        // std::move is only a cast here, so the search still sees the whole entry; its contents
        // move inside insert, once the place is known.
        m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, before),
                         std::move(entry));
        // With room for two and counts 9 and 5 kept, an offered 7 makes 9, 7, 5 and the 5 drops
        // out.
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
    case ReportFormat::CsvHours:
        return MakeCsvReport(input);
    case ReportFormat::Html:
        return MakeHtmlReport(input);
    case ReportFormat::Text:
        break;
    }
    // Text leaves the switch to arrive here, as would a value outside the enumeration, so the
    // result is never null for want of a case.
    return MakeTextReport(input);
}

} // namespace

} // namespace report

std::optional<ReportFormat> FormatForPath(std::string_view path) {
    // The directory is cut off first, so a dot in it isn't taken for an extension:
    // "logs.csv/report" names no format.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot, such as ".csv", counts as having no extension.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension;
    for (const char c : name.substr(dot + 1))
        extension.push_back(LowerAscii(c));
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

bool WriteReportForm(CFile& file, CAccumulator& stats, const CReportSettings& settings,
                     CReportProgress& progress) {
    using namespace report;
    CSiteList& sites = stats.m_sites;
    // The scale is made from the full count before the loop starts to empty the list.
    const CProgressScale scale(sites.GetCount());
    progress.SetRange(scale(sites.GetCount()));

    // The braced input is a temporary, but the writer keeps its own copy of the two references;
    // stats and settings must outlive the writer.
    const std::unique_ptr<CReportWriter> writer = MakeWriter({stats, settings});
    CReportBuffer out(file);
    writer->WriteHead(out);
    for (std::uint64_t number = 1; out.IsOk() && !sites.IsEmpty() && !progress.StopRequested();
         ++number) {
        // One step stands for as many sites as the divisor says: with a divisor of 3, seven sites
        // give steps at the third and the sixth.
        if (number % scale.GetDivisor() == 0)
            progress.Step();
        // The loop owns the site for this turn only and frees it at the end, so a writer must copy
        // whatever it needs later.
        const std::unique_ptr<CSiteStats> site = sites.RemoveHead();
        writer->WriteSite(out, *site, number);
        out.Flow();
    }
    // The tail is written after a stop as well, so a shortened report still gets its ending. After
    // a failed write the buffer discards the text instead.
    writer->WriteTail(out);
    // A stop alone doesn't make the result false.
    return out.Finish();
}

} // namespace orvelle
