// The analysis window of the command-line program: it has no controls (the
// run's settings come from the options as one value), messages go to
// standard error, Ctrl-C acts as Stop.
#pragma once

#include "cli/CommandLine.h"
#include "run/AnalyzerDlg.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvelle {

// A message made safe for a terminal: CR LF as LF, and every control
// character but the line feed and the tab (C0, DEL, and C1, as UTF-8 or, in
// text that is not UTF-8, as a Latin-1 byte) written as an escape, "\x1B" or
// "\u009B", so that text from a log can neither move the cursor nor change
// the terminal's state. Every other byte stays as it is.
std::string TerminalText(std::string_view text);

class CCliWindow final : public CAnalyzerWindow {
public:
    // How the progress display is drawn on its terminal.
    enum class ProgressStyle {
        None,   // not at all
        Redraw, // one line, drawn over again
        Lines,  // a line of plain text per update, for terminals that move no cursor
    };
    // Redraw for a terminal whose TERM is not "dumb", Lines for one whose
    // TERM is; None when `terminal` is false.
    static ProgressStyle StyleFor(bool terminal, const char* term) noexcept;

    CCliWindow(const CCliOptions& options, ProgressStyle progress, std::FILE* messages = stderr);
    CCliWindow(const CCliOptions& options, bool progress, std::FILE* messages = stderr)
        : CCliWindow(options, progress ? ProgressStyle::Redraw : ProgressStyle::None, messages) {}

    void Attach(CAnalyzerDlg& dialog) noexcept { m_dialog = &dialog; }
    // Makes Ctrl-C stop the run after the current line, or give up the
    // report while it is written.
    static void InstallInterruptHandler();
    // Whether Ctrl-C was pressed.
    static bool WasInterrupted() noexcept;
    // For runs that follow a log: SIGTERM, too, asks for the end (the last
    // report is then written), and the request can be taken back once seen.
    static void InstallTerminateHandler();
    static void ClearInterrupt() noexcept;
    // Whether the report went to standard output and its reader had gone,
    // which was not told.
    bool ReaderGone() const noexcept { return m_readerGone; }

    bool IsChecked(ControlId) override { return false; }
    std::string GetControlText(ControlId, std::size_t) override { return {}; }
    void EnableControl(ControlId, bool) override {}
    void UpdateData(const std::string& status, const std::string&, const std::string&) override;
    void SetProgressRange(std::uint16_t maximum) override;
    void SetProgressStep(int) override {}
    void SetProgressPos(std::uint16_t position) override;
    void StepProgress() override {}
    void ShowMessage(const std::string& text) override;
    void ShowFileMessage(const std::string& text, const std::string& reason) override;
    void DispatchPendingMessage() override;
    bool OnIdle(long) override { return false; }
    // Ctrl-C is all that reaches the run, and it waits for no queue.
    unsigned GetLinesPerDispatch() const override { return 64; }
    bool StopRequested() override;
    bool GetCursorPos(CPoint&) override { return false; }
    void SetCursorPos(CPoint) override {}
    CRect GetControlRect(ControlId) override { return {}; }
    void UpdateWindow() override {}

    // The text of the progress display: lines read, MB/s and the time left,
    // as far as they are known.
    static std::string ProgressText(std::uint64_t lines, std::uint64_t bytes,
                                    std::uint64_t totalBytes, double seconds);
    // The progress display is drawn at most this often.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};
    static constexpr std::chrono::milliseconds kLinesInterval{1000};

private:
    using Clock = std::chrono::steady_clock;

    // Draws the display when its interval has passed.
    void DrawProgressSoon();
    void ClearProgress();
    void WriteMessage(const std::string& text);

    const CCliOptions& m_options;
    ProgressStyle m_progress;
    std::FILE* m_messages;
    CAnalyzerDlg* m_dialog = nullptr;
    bool m_reading = false;
    bool m_readerGone = false;
    std::uint16_t m_maximum = 0;
    std::uint16_t m_position = 0;
    std::uint64_t m_lines = 0;
    Clock::time_point m_started{};
    Clock::time_point m_drawn{};
    bool m_everDrawn = false;
    std::size_t m_drawnWidth = 0; // of the line on screen, 0 when none
    int m_untilClock = 0;         // updates until the next look at the clock
};

} // namespace orvelle
