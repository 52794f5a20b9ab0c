// The report of a run, in one of its forms, written from the statistics as
// their sites are taken out, one progress step per site.
#pragma once

#include "logline/LogLine.h"
#include "platform/File.h"
#include "read/DateFilter.h"
#include "stats/Accumulator.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// The forms of the report.
enum class ReportFormat { Text, Json, Csv, CsvFiles, CsvDays, Html, CsvHours };

// Whether a form shows the figures by the time of day, which the run then
// counts (CCountSettings::timeFigures).
constexpr bool ShowsTimeFigures(ReportFormat format) noexcept {
    return format == ReportFormat::Json || format == ReportFormat::Html ||
           format == ReportFormat::CsvHours;
}

// The report format that the name of the report file asks for by its
// extension (.json, .csv, .html, .htm, in any case), or nothing: both
// programs choose the form of a report by its name this way.
std::optional<ReportFormat> FormatForPath(std::string_view path);

// What a report tells of its run besides the statistics: the part of the
// run's settings that it names, and what the run found.
struct CReportSettings {
    CCountSettings counted;          // the site filter and whether file names were counted
    std::optional<CDateRange> dates; // the date window; none: every day
    ReportFormat format = ReportFormat::Text;
    bool lineFeeds = false;            // LF alone ends the text's and CSV's lines, not CR LF
    std::string logPath;               // the log as the text report names it
    std::vector<std::string> logPaths; // every log read, in order
    std::string notice;                // the notice line of the header
    std::time_t written = 0;           // when the report is written
    CLogLine firstLine;                // of the log; meaningful when a line was read
    CLogLine lastLine;
    int refreshSeconds = 0; // the web page reloads itself this often; 0: never
};

// What writing a report needs of the window that shows its progress.
class CReportProgress {
public:
    virtual ~CReportProgress() = default;
    // A bar of `maximum` steps of one.
    virtual void SetRange(std::uint16_t maximum) = 0;
    virtual void Step() = 0;
    // Whether the user asked to stop; the sites that remain are not written.
    virtual bool StopRequested() = 0;
};

// Writes the report of `stats` into `file`, opened for it, taking out the
// sites one by one; false when a write failed.
bool WriteReportForm(CFile& file, CAccumulator& stats, const CReportSettings& settings,
                     CReportProgress& progress);

} // namespace orvelle
