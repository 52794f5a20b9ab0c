// The run's loop in its plainest form, for the tests that compare the fast
// paths with it: the log read line by line, each line tested for the date
// window and counted with AccumulateLine, which reads the line after a
// connection ahead.
#pragma once

#include "run/AnalyzerDlg.h"

#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace orvelle::test {

// Counts the log of `settings` with the filters of the window's controls, as
// the dialog's run takes them, and completes the summary as the run does;
// `onLine` sees every line the loop itself read, not those the look-ahead
// consumed. The report is the caller's (WriteReport, by the same settings).
inline void CountLineByLine(CAnalyzerDlg& dlg, CRunSettings settings,
                            const std::function<void(std::string_view)>& onLine = {}) {
    EXPECT_TRUE(dlg.ReadControls(settings));
    dlg.LoadRunSettings(settings);
    EXPECT_TRUE(dlg.m_logFile.Open(settings.logPaths));
    CRunSummary& summary = dlg.m_stats.Summary();
    while (dlg.m_logFile.HasMoreText()) {
        const CLogLine line(dlg.m_logFile.ReadLine());
        if (onLine)
            onLine(line.m_text);
        if (summary.linesRead++ == 0)
            dlg.m_firstLine = line;
        dlg.m_lastLine = line;
        if (!dlg.IsInDateWindow(line))
            ++summary.linesOutsideDateWindow;
        else
            dlg.AccumulateLine(line);
    }
    dlg.m_logFile.Close();
    summary.connectionsLeftOpen = dlg.m_connections.GetCount();
}

} // namespace orvelle::test
