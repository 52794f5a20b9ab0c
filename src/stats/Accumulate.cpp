/*
 * Holds the counting steps that the inline code of CAccumulator calls out of line: new days,
 * first-met or refused sites, and the time figures of connections and closing lines. Start comes
 * first and clears the run's figures, though not the open connections or the sites. Sites and days
 * are passed around as indices into m_sites and m_dayTable, so an index is valid only with the
 * tables it came from.
 */
#include "stats/Accumulator.h"

#include <algorithm>

namespace orvelle {

void CAccumulator::Start(const CHashKey& key) {
    m_summary = CRunSummary();
    m_findings = CRunFindings();
    m_dayTable.Clear();
    // The cached m_dayIndex points into the table just cleared, so its code must go too, or
    // DayIndexOf would return a stale index.
    m_dayCode = kNoDayCode;
    m_openedAny = false;
    m_pending.reset();
    m_sessionStarts.clear();
    m_sites.SetKey(key);
}

bool CAccumulator::ResolvePendingVisitor(LoginKind kind) {
    if (!m_pending)
        return false;
    CSiteStats& site = m_sites.GetByIndex(m_pending->site);
    const std::uint32_t day = m_pending->day;
    m_pending.reset();
    // Taken back: the named visitor counted where the log ended.
    CDayStats& today = site.m_days.At(day);
    // ReadVisitor used this same call when the log ended, so the counter lowered here is the one
    // it raised.
    const LoginKind assumed = GetLoginKind(std::string_view());
    if (assumed == LoginKind::User) {
        --site.m_visitors;
        --today.m_visitors;
    } else {
        --site.m_anonymous;
        --today.m_anonymous;
    }
    // If the visitor was assumed User and the line says Anonymous, m_visitors goes from 1 to 0 and
    // m_anonymous from 0 to 1. A closing line also counts as anonymous but is not consumed, so the
    // caller must still count it.
    ClassifyVisitor(site, kind, day);
    const bool consumed = kind != LoginKind::Closing;
    m_summary.linesConsumedByLookAhead += consumed;
    return consumed;
}

std::uint32_t CAccumulator::NewDayIndex(std::uint16_t code, std::string_view line) {
    if (code == kDayCodeOfLine)
        return m_dayTable.IndexOf(GetDayOf(line));
    m_dayIndex = m_dayTable.IndexOf(code == kDayCodeUnknown ? kUnknownDay : code);
    m_dayCode = code;
    return m_dayIndex;
}

// Ten distinct addresses are kept; the eleventh only sets moreOtherSites, which also ends the
// searching.
void CAccumulator::RefuseOtherSite(std::string_view address) {
    // The sites the log has, for a filter that matches none of them.
    if (!m_openedAny && !m_findings.moreOtherSites) {
        auto& sites = m_findings.otherSites;
        if (std::find(sites.begin(), sites.end(), address) == sites.end()) {
            if (sites.size() < CRunFindings::kOtherSites)
                sites.emplace_back(address);
            else
                m_findings.moreOtherSites = true;
        }
    }
    ++m_summary.connectionsRefused;
}

CSiteStats* CAccumulator::AcceptConnection(std::int32_t number, std::string_view address) {
    return OpenConnection(number, address);
}

std::uint32_t CAccumulator::AddSite(std::string_view address) {
    return m_sites.AddHead(std::make_unique<CSiteStats>(address, m_sites.GetKey()));
}

void CAccumulator::CloseConnection(bool hasNumber, std::int32_t number) {
    EndConnection(hasNumber, number);
}

void CAccumulator::EnterTransfer(CSiteTransfers& transfers, bool sent, double bytes,
                                 std::uint32_t day, const CLineTimes& times,
                                 std::string_view name) {
    // CountTransfer has counted it: its place among the run's transfers.
    const std::uint64_t order = m_summary.transfersCounted - 1;
    // The first transfer counted has order 0.
    transfers.Enter({std::string(name), sent, bytes, times.seconds, day, times.timeOfDay, order});
}

void CAccumulator::CountConnectionTimes(CSiteStats& site, std::uint32_t day,
                                        const CLineTimes& times, std::int32_t connection) {
    const int timeOfDay = times.timeOfDay;
    if (!site.m_sessions)
        site.m_sessions = std::make_unique<CSiteSessions>();
    const std::int64_t dayNumber = m_dayTable.GetDay(day);
    site.m_sessions->Open(dayNumber, timeOfDay);
    m_sessionStarts.Set(connection, MomentOf(dayNumber, timeOfDay));
    // A negative time of day is unknown: the session is still opened, but no hour can be chosen.
    if (timeOfDay < 0)
        return;
    if (!site.m_hours)
        site.m_hours = std::make_unique<CSiteHours>();
    site.m_hours->CountAt(timeOfDay, m_dayTable.GetWeekday(day),
                          [](CHourStats& hour) { ++hour.m_connections; });
}

void CAccumulator::CloseSession(std::int32_t number, const CLineTimes& times) {
    ++m_summary.closingLines;
    // A closing line for a number that is not open still counts in closingLines, but ends no
    // session.
    const std::uint32_t index = m_connections.RemoveSite(number);
    if (index == CConnectionList::kEmpty)
        return;
    CSiteStats& site = m_sites.GetByIndex(index);
    if (!site.m_sessions)
        site.m_sessions = std::make_unique<CSiteSessions>();
    const std::int64_t begun = m_sessionStarts.Take(number);
    const std::int64_t ended = MomentOf(times.day, times.timeOfDay);
    const bool known = begun != kUnknownMoment && ended != kUnknownMoment;
    // Moments 100 and 160 give a length of 60; -1 stands for an unknown length.
    site.m_sessions->Close(known ? ended - begun : -1);
}

} // namespace orvelle
