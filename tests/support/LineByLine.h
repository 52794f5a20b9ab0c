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

// Counts the log at dlg.m_logPath with the settings of the window's controls
// (the date fields already checked when the date filter is on) and completes
// the summary as the run does; `onLine` sees every line the loop itself read,
// not those the look-ahead consumed. The report is the caller's.
inline void CountLineByLine(CAnalyzerDlg& dlg,
                            const std::function<void(std::string_view)>& onLine = {}) {
    EXPECT_TRUE(dlg.m_logFile.Open(dlg.m_logPath));
    dlg.LoadRunSettings();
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
