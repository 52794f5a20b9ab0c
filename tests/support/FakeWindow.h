// A scripted analysis window for tests: control states and texts are set by
// the test, every call the analysis makes is recorded as one line of text,
// and actions can be scheduled for the n-th pending-message dispatch.
#pragma once

#include "run/AnalyzerDlg.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle {

// Failures show the figures of a summary by name.
inline void PrintTo(const CRunSummary& s, std::ostream* os) {
    *os << "{read " << s.linesRead << ", look-ahead " << s.linesConsumedByLookAhead << ", outside "
        << s.linesOutsideDateWindow << ", opened " << s.connectionsOpened << ", refused "
        << s.connectionsRefused << ", closing " << s.closingLines << ", transfers "
        << s.transfersCounted << ", without number " << s.ignoredWithoutNumber
        << ", no open connection " << s.ignoredNoOpenConnection << ", other site "
        << s.ignoredOtherSite << ", other " << s.otherLines << ", left open "
        << s.connectionsLeftOpen << "}";
}

} // namespace orvelle

namespace orvelle::test {

class CFakeWindow : public CAnalyzerWindow {
public:
    CFakeWindow() {
        m_checked[ControlId::AllSites] = true;
        m_checked[ControlId::NoDateFilter] = true;
    }

    bool IsChecked(ControlId id) override { return m_checked[id]; }
    std::string GetControlText(ControlId id, std::size_t maxChars) override {
        return m_texts[id].substr(0, maxChars);
    }
    void EnableControl(ControlId id, bool enable) override {
        m_enabled[id] = enable;
        m_enableCalls.push_back({id, enable});
    }
    void UpdateData(const std::string& status, const std::string&, const std::string&) override {
        if (m_statuses.empty() || m_statuses.back() != status)
            Record("status " + status);
        m_statuses.push_back(status);
    }
    void SetProgressRange(std::uint16_t maximum) override {
        Record("range " + std::to_string(maximum));
    }
    void SetProgressStep(int step) override { Record("step " + std::to_string(step)); }
    void SetProgressPos(std::uint16_t position) override { m_positions.push_back(position); }
    void StepProgress() override { ++m_stepCount; }
    void ShowMessage(const std::string& text) override {
        Record("message " + text);
        m_messages.push_back(text);
    }
    // The text as any other message; the reason apart.
    void ShowFileMessage(const std::string& text, const std::string& reason) override {
        ShowMessage(text);
        m_reasons.push_back(reason);
    }
    void DispatchPendingMessage() override {
        ++m_dispatches;
        if (const auto action = m_onDispatch.find(m_dispatches); action != m_onDispatch.end())
            action->second();
    }
    void DispatchWhileWaiting() override {
        ++m_waits;
        if (m_onWait)
            m_onWait();
    }
    bool OnIdle(long count) override {
        ++m_idleCalls;
        return count < m_idleSlices - 1;
    }
    bool StopRequested() override { return m_stopRequested && m_stopRequested(); }
    unsigned GetLinesPerDispatch() const override { return m_linesPerDispatch; }
    bool GetCursorPos(CPoint& point) override {
        point = m_cursor;
        return m_cursorReadable;
    }
    void SetCursorPos(CPoint point) override {
        m_cursor = point;
        m_cursorPath.push_back(point);
    }
    CRect GetControlRect(ControlId id) override { return m_rects[id]; }
    void UpdateWindow() override { Record("repaint"); }

    void Record(std::string event) { m_events.push_back(std::move(event)); }
    bool HasMessage(const std::string& text) const {
        for (const auto& message : m_messages)
            if (message == text)
                return true;
        return false;
    }

    std::map<ControlId, bool> m_checked;
    std::map<ControlId, std::string> m_texts;
    std::map<ControlId, bool> m_enabled;
    std::map<ControlId, CRect> m_rects;
    std::map<int, std::function<void()>> m_onDispatch; // by dispatch number, from 1
    std::function<bool()> m_stopRequested;             // asked while the report is written
    std::vector<std::pair<ControlId, bool>> m_enableCalls;
    std::vector<std::string> m_events;
    std::vector<std::string> m_statuses;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_reasons; // of the file messages, in order
    std::vector<std::uint16_t> m_positions;
    std::vector<CPoint> m_cursorPath;
    CPoint m_cursor;
    bool m_cursorReadable = true;
    int m_dispatches = 0;
    int m_idleCalls = 0;
    int m_waits = 0;                 // calls of DispatchWhileWaiting
    std::function<void()> m_onWait;  // called at each of them
    int m_idleSlices = 1;            // OnIdle asks for more work this many times per line, less one
    unsigned m_linesPerDispatch = 1; // lines read from one dispatch to the next
    int m_stepCount = 0;
};

} // namespace orvelle::test
