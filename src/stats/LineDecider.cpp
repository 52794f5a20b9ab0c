/*
 * Decides the records of a block against the connection book and stores each result at the
 * record's own index in the block's decisions. InOrder needs the blocks one at a time in log
 * order, because the book and m_visitorAhead carry state from one to the next. Aside reads the
 * outcomes that InOrder left, so it must follow it on the same block.
 */
#include "stats/LineDecider.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvelle {

CLineDecider::CLineDecider(CAccumulator& stats)
    : m_book(stats.m_book), m_key(stats.m_sites.GetKey()),
      m_saveNames(stats.GetSettings().saveNames) {}

void CLineDecider::InOrder(CLineBlock& block) {
    const std::size_t lines = block.GetLineCount();
    // Returning before the flag is taken lets a visitor still awaited be told by the next block
    // that has lines.
    if (lines == 0)
        return;
    // The line that the look-ahead consumes, which the run does not read.
    std::size_t consumed = SIZE_MAX;
    if (std::exchange(m_visitorAhead, false) &&
        GetLoginKind(block.GetLine(0)) != LoginKind::Closing)
        consumed = 0;
    block.m_decisions.assign(block.m_records.size(), CLineDecision());
    for (std::size_t i = 0; i < block.m_records.size(); ++i) {
        const CLineRecord& record = block.m_records[i];
        CLineDecision& decided = block.m_decisions[i];
        if (record.line == consumed || record.outside)
            continue;
        switch (record.kind) {
        case LineKind::Other:
            break;
        case LineKind::Closing:
            decided.outcome = m_book.Close(record.hasNumber, record.number);
            break;
        case LineKind::Sent:
        case LineKind::Received: {
            const CConnectionBook::CDecision decision =
                m_book.Transfer(record.hasNumber, record.number);
            decided.outcome = decision.outcome;
            decided.site = decision.site;
            break;
        }
        case LineKind::Connection: {
            const CConnectionBook::CDecision decision =
                m_book.Open(record.number, block.GetText(record));
            decided.outcome = decision.outcome;
            decided.site = decision.site;
            if (decision.outcome != LineOutcome::Opened)
                break;
            if (record.line + 1 == lines) {
                m_visitorAhead = true;
                break;
            }
            decided.visitor = GetLoginKind(block.GetLine(record.line + 1));
            decided.visitorKnown = true;
            // A closing line is not consumed, so its own record still reaches the book.
            if (decided.visitor != LoginKind::Closing)
                consumed = record.line + 1;
            break;
        }
        }
    }
}

void CLineDecider::Aside(CLineBlock& block) {
    if (!m_saveNames)
        return;
    for (std::size_t i = 0; i < block.m_records.size(); ++i) {
        const CLineRecord& record = block.m_records[i];
        CLineDecision& decided = block.m_decisions[i];
        if (decided.outcome == LineOutcome::Counted && record.kind == LineKind::Sent)
            decided.nameHash = HashText(m_key, block.GetText(record));
    }
}

} // namespace orvelle
