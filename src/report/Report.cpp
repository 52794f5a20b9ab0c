#include "report/Report.h"

#include "platform/Progress.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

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
