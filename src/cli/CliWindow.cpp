#include "cli/CliWindow.h"

#include <atomic>
#include <csignal>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvelle {

namespace {

#ifdef _WIN32
// The console calls its handlers on a thread of its own.
std::atomic<bool> g_interrupted{false};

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
    if (g_interrupted) {
        RemovePendingTemporaryFiles();
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    g_interrupted = 1;
}
#endif

} // namespace

CCliWindow::CCliWindow(const CCliOptions& options, bool progress, std::FILE* messages)
    : m_options(options), m_from(SplitDate(options.from.value_or(""))),
      m_to(SplitDate(options.to.value_or(""))), m_progress(progress), m_messages(messages) {}

void CCliWindow::InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    std::signal(SIGINT, OnInterrupt);
#endif
}

bool CCliWindow::StopRequested() {
    return g_interrupted != 0;
}

bool CCliWindow::WasInterrupted() noexcept {
    return g_interrupted != 0;
}

bool CCliWindow::IsChecked(ControlId id) {
    switch (id) {
    case ControlId::AllSites:
        return !m_options.site;
    case ControlId::NoDateFilter:
        return !m_options.from && !m_options.to;
    case ControlId::SaveNames:
        return m_options.saveNames;
    default:
        return false;
    }
}

std::string CCliWindow::GetControlText(ControlId id, std::size_t maxChars) {
    std::string_view text;
    switch (id) {
    case ControlId::Site:
        text = m_options.site ? std::string_view(*m_options.site) : std::string_view();
        break;
    case ControlId::FromMonth:
        text = m_from.month;
        break;
    case ControlId::FromDay:
        text = m_from.day;
        break;
    case ControlId::FromYear:
        text = m_from.year;
        break;
    case ControlId::ToMonth:
        text = m_to.month;
        break;
    case ControlId::ToDay:
        text = m_to.day;
        break;
    case ControlId::ToYear:
        text = m_to.year;
        break;
    default:
        break;
    }
    return std::string(text.substr(0, maxChars));
}

void CCliWindow::UpdateData(const std::string& status, const std::string&, const std::string&) {
    // Reading ends where the run turns to writing or freeing.
    const bool reading = status.rfind("Reading", 0) == 0;
    if (m_reading && !reading)
        ClearProgress();
    m_reading = reading;
}

void CCliWindow::SetProgressRange(std::uint16_t maximum) {
    m_maximum = maximum;
}

void CCliWindow::SetProgressPos(std::uint16_t position) {
    if (!m_progress || !m_reading || m_maximum == 0)
        return;
    const int percent = static_cast<int>(position * 100u / m_maximum);
    // The bar is reset to 0 when reading ends: that is no news to show.
    if (percent <= m_shownPercent)
        return;
    m_shownPercent = percent;
    std::fprintf(stderr, "\rReading: %3d%%", percent);
    std::fflush(stderr);
}

void CCliWindow::ClearProgress() {
    if (m_progress && m_shownPercent >= 0) {
#ifdef _WIN32
        // Consoles need not know the erase sequence: blanks over "Reading: 100%".
        std::fputs("\r              \r", stderr);
#else
        std::fputs("\r\033[K", stderr);
#endif
        std::fflush(stderr);
    }
    m_shownPercent = -1;
}

void CCliWindow::ShowMessage(const std::string& text) {
    ClearProgress();
    if (m_options.quiet && text == "Parsing completed")
        return;
    std::string line = "orvelle-cli: ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        line.push_back(text[i]);
    }
    line.push_back('\n');
    std::fputs(line.c_str(), m_messages);
    std::fflush(m_messages);
}

void CCliWindow::DispatchPendingMessage() {
    if (g_interrupted && m_dialog)
        m_dialog->OnStop();
}

} // namespace orvelle
