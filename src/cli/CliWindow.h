// The analysis window of the command-line program: the controls' states come
// from the options, messages go to standard error, Ctrl-C acts as Stop.
#pragma once

#include "cli/CommandLine.h"
#include "run/AnalyzerDlg.h"

#include <cstdio>

namespace orvelle {

class CCliWindow final : public CAnalyzerWindow {
public:
    // `progress`: draw a progress display on standard error.
    CCliWindow(const CCliOptions& options, bool progress, std::FILE* messages = stderr);

    void Attach(CAnalyzerDlg& dialog) noexcept { m_dialog = &dialog; }
    // Makes Ctrl-C stop the run after the current line, or give up the
    // report while it is written.
    static void InstallInterruptHandler();
    // Whether Ctrl-C was pressed.
    static bool WasInterrupted() noexcept;

    bool IsChecked(ControlId id) override;
    std::string GetControlText(ControlId id, std::size_t maxChars) override;
    void EnableControl(ControlId, bool) override {}
    void UpdateData(const std::string& status, const std::string&, const std::string&) override;
    void SetProgressRange(std::uint16_t maximum) override;
    void SetProgressStep(int) override {}
    void SetProgressPos(std::uint16_t position) override;
    void StepProgress() override {}
    void ShowMessage(const std::string& text) override;
    void DispatchPendingMessage() override;
    bool OnIdle(long) override { return false; }
    bool StopRequested() override;
    bool GetCursorPos(CPoint&) override { return false; }
    void SetCursorPos(CPoint) override {}
    CRect GetControlRect(ControlId) override { return {}; }
    void UpdateWindow() override {}

private:
    void ClearProgress();

    const CCliOptions& m_options;
    CDateFields m_from;
    CDateFields m_to;
    bool m_progress;
    std::FILE* m_messages;
    CAnalyzerDlg* m_dialog = nullptr;
    bool m_reading = false;
    std::uint16_t m_maximum = 0;
    int m_shownPercent = -1;
};

} // namespace orvelle
