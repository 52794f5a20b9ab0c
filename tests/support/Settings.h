// The settings of a run as the tests build them: a log, a report and its form,
// the rest as a run has them when nothing else is asked for.
#pragma once

#include "run/AnalyzerDlg.h"

#include <string>
#include <utility>

namespace orvelle::test {

inline CRunSettings SettingsOf(std::string logPath, std::string reportPath,
                               ReportFormat format = ReportFormat::Text) {
    CRunSettings settings;
    settings.logPaths = {std::move(logPath)};
    settings.reportPath = std::move(reportPath);
    settings.format = format;
    return settings;
}

} // namespace orvelle::test
