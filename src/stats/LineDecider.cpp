#include "stats/LineDecider.h"

#include <utility>

namespace orvelle {

CLineDecider::CLineDecider(CAccumulator& stats, unsigned readers)
    : m_book(stats.m_book), m_key(stats.m_sites.GetKey()),
      m_saveNames(stats.GetSettings().saveNames), m_names(readers) {
    for (CReaderNames& names : m_names)
        names.counter.BeginBatches();
}

void CLineDecider::InOrder(CLineBlock& block) {
    const std::size_t lines = block.GetLineCount();
    if (lines == 0)
        return;
    // The line that the look-ahead consumes, which the run does not read.
    std::size_t consumed = SIZE_MAX;
    if (std::exchange(m_visitorAhead, false) &&
        GetLoginKind(block.GetLine(0)) != LoginKind::Closing)
        consumed = 0;
    for (CLineRecord& record : block.m_records) {
        if (record.line == consumed || record.outside)
            continue;
        switch (record.kind) {
        case LineKind::Other:
            break;
        case LineKind::Closing:
            record.outcome = m_book.Close(record.hasNumber, record.number);
            break;
        case LineKind::Sent:
        case LineKind::Received: {
            const CConnectionBook::CDecision decision =
                m_book.Transfer(record.hasNumber, record.number);
            record.outcome = decision.outcome;
            record.site = decision.site;
            break;
        }
        case LineKind::Connection: {
            const CConnectionBook::CDecision decision =
                m_book.Open(record.number, block.GetText(record));
            record.outcome = decision.outcome;
            record.site = decision.site;
            if (decision.outcome != LineOutcome::Opened)
                break;
            if (record.line + 1 == lines) {
                m_visitorAhead = true;
                break;
            }
            record.visitor = GetLoginKind(block.GetLine(record.line + 1));
            record.visitorKnown = true;
            if (record.visitor != LoginKind::Closing)
                consumed = record.line + 1;
            break;
        }
        }
    }
}

void CLineDecider::Aside(CLineBlock& block, unsigned reader) {
    if (!m_saveNames)
        return;
    CReaderNames& names = m_names[reader];
    for (const CLineRecord& record : block.m_records) {
        if (record.outcome != LineOutcome::Counted || record.kind != LineKind::Sent)
            continue;
        if (record.site >= names.lists.size())
            names.lists.resize(record.site + 1);
        auto& list = names.lists[record.site];
        if (!list)
            list = std::make_unique<CFileList>(m_key);
        names.counter.Count(*list, block.GetText(record));
    }
    // The names' text lies in the block, which goes on to the run.
    names.counter.Flush();
}

void CLineDecider::HandOverNames(CSiteList& sites) {
    for (CReaderNames& names : m_names) {
        for (std::size_t site = 0; site < names.lists.size() && site < sites.GetCount(); ++site) {
            if (auto& list = names.lists[site]) {
                sites.GetByIndex(static_cast<std::uint32_t>(site)).m_files.Merge(std::move(*list));
                list.reset();
            }
        }
    }
}

} // namespace orvelle
