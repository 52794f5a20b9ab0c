// The report as JSON and as CSV, for programs that read it.
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

#include <nlohmann/json.hpp>

namespace orvelle {

namespace {

using nlohmann::ordered_json;

constexpr double kMegabytesPerKilobyte = 1.0 / 1024.0;

ordered_json IsoDate(int year, int month, int day) {
    const auto point = CTime::FromDate(year, month, day);
    if (!point)
        return nullptr;
    std::string text;
    point->Format(text, "%Y-%m-%d");
    return text;
}

ordered_json IsoDateOf(const CLogLine& line) {
    return IsoDate(line.GetYear(), line.GetMonth(), line.GetDay());
}

ordered_json SummaryJson(const CRunSummary& s) {
    ordered_json summary = {
        {"lines_read", s.linesRead},
        {"lines_consumed_by_look_ahead", s.linesConsumedByLookAhead},
        {"lines_outside_date_window", s.linesOutsideDateWindow},
        {"connections_opened", s.connectionsOpened},
        {"connections_refused", s.connectionsRefused},
        {"connections_left_open", s.connectionsLeftOpen},
        {"closing_lines", s.closingLines},
        {"transfers_counted", s.transfersCounted},
        {"ignored_without_connection_number", s.ignoredWithoutNumber},
        {"ignored_no_open_connection", s.ignoredNoOpenConnection},
        {"ignored_outside_site_filter", s.ignoredOtherSite},
        {"other_lines", s.otherLines},
    };
    // Only where it happened, so that the reports of other logs stay as they were.
    if (s.linesCut > 0)
        summary["lines_cut"] = s.linesCut;
    return summary;
}

} // namespace

bool CAnalyzerDlg::WriteStructuredReport() {
    CProgressScale scale;
    if (!OpenReportFile(scale))
        return false;

    std::string text;
    bool ok = true;
    ordered_json siteList = ordered_json::array();
    if (m_reportFormat == ReportFormat::Csv)
        text = "site,kb_downloaded,kb_uploaded,mb_downloaded,mb_uploaded,mb_transferred,visitors,"
               "anonymous\r\n";
    else if (m_reportFormat == ReportFormat::CsvFiles)
        text = "site,file,count\r\n";

    for (std::uint64_t written = 1; ok && !m_sites.IsEmpty() && !m_window.StopRequested();
         ++written) {
        if (written % scale.GetDivisor() == 0)
            m_window.StepProgress();
        const std::unique_ptr<CSiteStats> site = m_sites.RemoveHead();
        const double downloaded = site->m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site->m_kbUploaded * kMegabytesPerKilobyte;
        switch (m_reportFormat) {
        case ReportFormat::Json: {
            ordered_json entry = {
                {"address", ToUtf8(site->m_address)},
                {"kb_downloaded", site->m_kbDownloaded},
                {"kb_uploaded", site->m_kbUploaded},
                {"kb_transferred", site->m_kbDownloaded + site->m_kbUploaded},
                {"mb_downloaded", downloaded},
                {"mb_uploaded", uploaded},
                {"mb_transferred", downloaded + uploaded},
                {"visitors", site->m_visitors},
                {"anonymous", site->m_anonymous},
            };
            if (m_settings.saveNames) {
                ordered_json files = ordered_json::array();
                for (const auto& tally : site->m_files.RemoveAll())
                    files.push_back({{"name", ToUtf8(tally->m_name)}, {"count", tally->m_count}});
                entry["files"] = std::move(files);
            }
            siteList.push_back(std::move(entry));
            break;
        }
        case ReportFormat::Csv:
            AppendCsvText(text, site->m_address);
            text.push_back(',');
            AppendShortest(text, site->m_kbDownloaded);
            text.push_back(',');
            AppendShortest(text, site->m_kbUploaded);
            text.push_back(',');
            AppendFixed2(text, downloaded);
            text.push_back(',');
            AppendFixed2(text, uploaded);
            text.push_back(',');
            AppendFixed2(text, downloaded + uploaded);
            text.push_back(',');
            AppendUnsigned(text, site->m_visitors);
            text.push_back(',');
            AppendUnsigned(text, site->m_anonymous);
            text.append("\r\n");
            break;
        case ReportFormat::CsvFiles:
            for (const auto& tally : site->m_files.RemoveAll()) {
                AppendCsvText(text, site->m_address);
                text.push_back(',');
                AppendCsvText(text, tally->m_name);
                text.push_back(',');
                AppendUnsigned(text, tally->m_count);
                text.append("\r\n");
            }
            break;
        case ReportFormat::Text:
            break;
        }
        if (text.size() >= 64 * 1024) {
            ok = m_reportFile.Write(text);
            text.clear();
        }
    }

    if (ok && m_reportFormat == ReportFormat::Json) {
        ordered_json logs = ordered_json::array();
        for (const std::string& path :
             m_logPaths.empty() ? std::vector<std::string>{m_logPath} : m_logPaths)
            logs.push_back(ToUtf8(path));
        std::string written;
        CTime::FromTimeT(m_clock()).Format(written, "%Y-%m-%dT%H:%M:%S");
        const bool anyLine = m_summary.linesRead > 0;
        ordered_json report = {
            {"logs", std::move(logs)},
            {"first_date", anyLine ? IsoDateOf(m_firstLine) : nullptr},
            {"last_date", anyLine ? IsoDateOf(m_lastLine) : nullptr},
            {"date_window",
             m_settings.noDateFilter
                 ? ordered_json(nullptr)
                 : ordered_json{{"from", IsoDate(m_fromYear, m_fromMonth, m_fromDay)},
                                {"to", IsoDate(m_toYear, m_toMonth, m_toDay)}}},
            {"site_filter", m_settings.allSites ? ordered_json(nullptr)
                                                : ordered_json(ToUtf8(m_settings.siteText))},
            {"written", written},
            {"sites", std::move(siteList)},
            {"summary", SummaryJson(m_summary)},
        };
        text = report.dump(2);
        text.push_back('\n');
    }
    return CloseReportFile(ok && m_reportFile.Write(text));
}

} // namespace orvelle
