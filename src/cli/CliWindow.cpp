#include "cli/CliWindow.h"

#include "platform/Text.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvelle {

namespace {

#ifdef _WIN32
// The console calls its handlers on a thread of its own.
std::atomic<bool> g_interrupted{false};

// TRUE means handled, so the program goes on; FALSE hands the event to the next handler. exchange
// sets the flag and returns its old value in one step, so the first press gives TRUE and the
// second FALSE. Closing the console or logging off is left to the system.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // A second Ctrl-C ends the program at once: the system's handler runs.
    return g_interrupted.exchange(true) ? FALSE : TRUE;
}
#else
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    // A second Ctrl-C ends the program at once, without the temporary file
    // of a report being written.
    if (g_interrupted)
        EndBySignal(SIGINT);
    g_interrupted = 1;
}
#endif

constexpr std::string_view kLineCountStatus = "Reading line number ";

// Updates of the progress between two looks at the clock.
constexpr int kClockStride = 16;

// "1:05" or "2:01:05".
void AppendDuration(std::string& out, std::uint64_t seconds) {
    const auto two = [&](std::uint64_t value) {
        if (value < 10)
            out.push_back('0');
        AppendUnsigned(out, value);
    };
    if (seconds >= 3600) {
        AppendUnsigned(out, seconds / 3600);
        out.push_back(':');
        two(seconds / 60 % 60);
    } else {
        AppendUnsigned(out, seconds / 60);
    }
    out.push_back(':');
    two(seconds % 60);
}

} // namespace

std::string TerminalText(std::string_view text) {
    // Text that is not UTF-8 reads as Latin-1, where the bytes 80 to 9F are
    // the C1 controls themselves; in UTF-8 these are C2 80 to C2 9F.
    const bool utf8 = ToUtf8(text) == text;
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](std::string_view prefix, unsigned value) {
        constexpr char kHex[] = "0123456789ABCDEF";
        out.append(prefix);
        out.push_back(kHex[value >> 4 & 15]);
        out.push_back(kHex[value & 15]);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c == '\r' && next == '\n')
            continue;
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            escape("\\x", c);
        else if (utf8 && c == 0xC2 && next >= 0x80 && next <= 0x9F)
            escape("\\u00", static_cast<unsigned char>(text[++i]));
        else if (!utf8 && c >= 0x80 && c <= 0x9F)
            escape("\\u00", c);
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// A terminal with no TERM set counts as able to redraw.
CCliWindow::ProgressStyle CCliWindow::StyleFor(bool terminal, const char* term) noexcept {
    if (!terminal)
        return ProgressStyle::None;
    return term != nullptr && std::strcmp(term, "dumb") == 0 ? ProgressStyle::Lines
                                                             : ProgressStyle::Redraw;
}

CCliWindow::CCliWindow(const CCliOptions& options, ProgressStyle progress, std::FILE* messages)
    : m_options(options), m_progress(progress), m_messages(messages) {}

void CCliWindow::InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    // A Ctrl-C that the parent ignores (a job in the background of a
    // script) stays ignored.
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return;
    // Without SA_RESTART: a write that waits for a reader is interrupted, so
    // that the run can give the report up.
    struct sigaction handler {};
    handler.sa_handler = OnInterrupt;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;
    ::sigaction(SIGINT, &handler, nullptr);
#endif
}

// Nothing clears the flag again, so after one Ctrl-C this stays true for the rest of the process.
bool CCliWindow::StopRequested() {
    return g_interrupted != 0;
}

bool CCliWindow::WasInterrupted() noexcept {
    return g_interrupted != 0;
}

void CCliWindow::InstallTerminateHandler() {
#ifndef _WIN32
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return;
    struct sigaction handler {};
    handler.sa_handler = OnInterrupt;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;
    ::sigaction(SIGTERM, &handler, nullptr);
#endif
}

void CCliWindow::ClearInterrupt() noexcept {
    g_interrupted = false;
}

void CCliWindow::UpdateData(const std::string& status, const std::string&, const std::string&) {
    // Reading ends where the run turns to writing or freeing.
    const bool reading = status.rfind("Reading", 0) == 0;
    if (m_reading && !reading)
        ClearProgress();
    // A new reading phase starts from zero, and clearing m_everDrawn makes its first update draw
    // at once. m_maximum is kept, as the range may be set before reading starts.
    if (reading && !m_reading) {
        m_started = Clock::now();
        m_lines = 0;
        m_position = 0;
        m_everDrawn = false;
        m_untilClock = 0;
    }
    m_reading = reading;
    if (!reading || m_progress == ProgressStyle::None)
        return;
    // The text after the prefix is read as decimal digits without a check, so the status must end
    // with the number: "Reading line number 120" gives 120. Other statuses that start with
    // "Reading" open the phase but draw nothing.
    if (status.rfind(kLineCountStatus, 0) == 0) {
        std::uint64_t lines = 0;
        for (std::size_t i = kLineCountStatus.size(); i < status.size(); ++i)
            lines = lines * 10 + static_cast<unsigned>(status[i] - '0');
        m_lines = lines;
        DrawProgressSoon();
    }
}

void CCliWindow::SetProgressRange(std::uint16_t maximum) {
    m_maximum = maximum;
}

void CCliWindow::SetProgressPos(std::uint16_t position) {
    if (m_progress == ProgressStyle::None || !m_reading)
        return;
    // The bar is reset to 0 when reading ends: that is no news to show.
    // The display starts with the first count of lines.
    if (position > m_position) {
        m_position = position;
        if (m_lines > 0)
            DrawProgressSoon();
    }
}

std::string CCliWindow::ProgressText(std::uint64_t lines, std::uint64_t bytes,
                                     std::uint64_t totalBytes, double seconds) {
    std::string text = "Reading: ";
    AppendUnsigned(text, lines);
    text.append(lines == 1 ? " line" : " lines");
    // Below 0.05 seconds the rate would come from almost no data, so only the line count is shown.
    if (totalBytes > 0 && seconds >= 0.05) {
        text.append(", ");
        AppendFixed2(text, static_cast<double>(bytes) / 1e6 / seconds);
        text.append(" MB/s");
        // The first test avoids a division by zero, the second an unsigned difference that would
        // wrap round. With 50 of 200 million bytes read in 2 seconds, the rate is 25 MB/s and the
        // time left 2 * 150 / 50 = 6 seconds.
        if (bytes > 0 && bytes <= totalBytes) {
            const double left =
                seconds * static_cast<double>(totalBytes - bytes) / static_cast<double>(bytes);
            text.append(", ");
            AppendDuration(text, static_cast<std::uint64_t>(left + 0.5));
            text.append(" left");
        }
    }
    return text;
}

void CCliWindow::DrawProgressSoon() {
    // A look at the clock costs more than most updates: only every few.
    if (m_everDrawn && --m_untilClock > 0)
        return;
    m_untilClock = kClockStride;
    const Clock::time_point now = Clock::now();
    const auto interval =
        m_progress == ProgressStyle::Lines ? Clock::duration(kLinesInterval) : kRedrawInterval;
    if (m_everDrawn && now - m_drawn < interval)
        return;
    m_everDrawn = true;
    m_drawn = now;
    // The bytes read are estimated from the bar: position 25 of 100 in a log of 1,000,000 bytes
    // counts as 250,000. Multiplying first keeps the precision, and the clamp keeps the result
    // within the total.
    const std::uint64_t total = m_dialog ? m_dialog->m_logFile.GetTotalSize() : 0;
    const std::uint64_t bytes =
        m_maximum > 0 ? total * std::min(m_position, m_maximum) / m_maximum : 0;
    const double seconds = std::chrono::duration<double>(now - m_started).count();
    std::string text = ProgressText(m_lines, bytes, total, seconds);
    if (m_progress == ProgressStyle::Lines) {
        text.push_back('\n');
    } else {
        // Over the line drawn before; blanks where it was longer.
        const std::size_t width = text.size();
        // The width is taken before the blanks and the carriage return are added: a text of 25
        // after one of 30 gets 5 blanks, and 25 is remembered.
        if (width < m_drawnWidth)
            text.append(m_drawnWidth - width, ' ');
        text.insert(0, 1, '\r');
        m_drawnWidth = width;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// Leaves the cursor at the start of a blank line, so that a message does not run into the progress
// text. Calling it with nothing drawn has no effect.
void CCliWindow::ClearProgress() {
    if (m_progress == ProgressStyle::Redraw && m_drawnWidth > 0) {
        std::string blank = "\r";
        blank.append(m_drawnWidth, ' ');
        blank.push_back('\r');
        std::fputs(blank.c_str(), stderr);
        std::fflush(stderr);
    }
    m_drawnWidth = 0;
}

void CCliWindow::WriteMessage(const std::string& text) {
    ClearProgress();
    std::string line = "orvelle-cli: " + TerminalText(text);
    line.push_back('\n');
    std::fputs(line.c_str(), m_messages);
    std::fflush(m_messages);
}

void CCliWindow::ShowMessage(const std::string& text) {
    // Success is silent unless asked for.
    if (text == "Parsing completed" && !m_options.verbose) {
        ClearProgress();
        return;
    }
    WriteMessage(text);
}

void CCliWindow::ShowFileMessage(const std::string& text, const std::string& reason) {
    // Standard output whose reader has gone (the end of a pipe that read
    // enough): no fault of the user's, and nothing to tell.
    if (m_dialog && m_options.reportPath == "-" &&
        m_dialog->m_reportFile.GetError() == std::errc::broken_pipe &&
        text.rfind("Cannot write : ", 0) == 0) {
        ClearProgress();
        m_readerGone = true;
        return;
    }
    WriteMessage(reason.empty() ? text : text + ": " + reason);
}

// OnStop is called at every dispatch once the flag is set, not just at the first.
void CCliWindow::DispatchPendingMessage() {
    if (g_interrupted && m_dialog)
        m_dialog->OnStop();
}

} // namespace orvelle
