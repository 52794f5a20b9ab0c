#include "stats/ParallelCount.h"

#include <utility>

namespace orvelle {

void CNameTally::Count(std::uint32_t site, std::string_view name) {
    if (site >= m_sites.size())
        m_sites.resize(site + 1);
    auto& list = m_sites[site];
    if (!list)
        list = std::make_unique<CFileList>(m_key);
    m_counter.Count(*list, name);
}

void CNameTally::MergeInto(CSiteList& sites) const {
    for (std::uint32_t site = 0; site < m_sites.size(); ++site)
        if (m_sites[site])
            sites.GetByIndex(site).m_files.Merge(*m_sites[site]);
}

CSpineWalk::CSpineWalk(CLinePipeline& lines, CAccumulator& stats)
    : m_lines(lines), m_stats(stats), m_block(lines.Next()) {
    Enter();
}

void CSpineWalk::Enter() noexcept {
    m_index = 0;
    m_notes = m_block ? static_cast<CSpineNotes*>(m_block->m_notes.get()) : nullptr;
    m_text = m_block ? m_block->m_text.storage.data() + m_block->m_text.begin : nullptr;
    m_lineTotal = m_block ? m_block->GetLineCount() : 0;
    m_nextRecord = m_block ? m_block->m_records.data() : nullptr;
    m_recordsEnd = m_block ? m_nextRecord + m_block->m_records.size() : nullptr;
    m_linesCut += m_block && m_block->m_text.cut;
}

bool CSpineWalk::NextBlock() {
    // The block with the last line taken stays until a later one has one.
    if (m_block.get() == m_lastBlock) {
        m_lines.Recycle(std::move(m_previous));
        m_previous = std::move(m_block);
    } else {
        m_lines.Recycle(std::move(m_block));
    }
    m_block = m_lines.Next();
    Enter();
    return m_block != nullptr;
}

void CSpineWalk::End() {
    m_lines.Recycle(std::move(m_previous));
    m_lines.Recycle(std::move(m_block));
}

namespace {

std::vector<CNameTally> TalliesOf(unsigned readers, const CHashKey& key) {
    std::vector<CNameTally> tallies;
    tallies.reserve(readers);
    for (unsigned i = 0; i < readers; ++i)
        tallies.emplace_back(key);
    return tallies;
}

} // namespace

CParallelCount::CParallelCount(CLogFile& file, const CDateFilter& filter, unsigned threads,
                               std::function<bool()> keepGoing, CAccumulator& stats)
    : m_stats(stats), m_saveNames(stats.GetSettings().saveNames),
      m_tallies(TalliesOf(threads, stats.m_sites.GetKey())),
      m_lines(file, filter, threads, std::move(keepGoing), this),
      m_walk(std::make_unique<CSpineWalk>(m_lines, stats)) {}

void CParallelCount::Decoded(CLineBlock& block, unsigned) {
    if (!block.m_notes)
        block.m_notes = std::make_unique<CSpineNotes>();
    auto& notes = static_cast<CSpineNotes&>(*block.m_notes);
    notes.named.clear();
    const std::size_t lines = block.GetLineCount();
    notes.first = lines > 0 ? GetLoginKind(block.GetLine(0)) : LoginKind::User;
    notes.after.resize(block.m_records.size());
    for (std::size_t i = 0; i < block.m_records.size(); ++i) {
        const CLineRecord& record = block.m_records[i];
        if (record.kind == LineKind::Connection && !record.outside && record.line + 1 < lines)
            notes.after[i] = GetLoginKind(block.GetLine(record.line + 1));
    }
}

void CParallelCount::Returned(CLineBlock& block, unsigned reader) {
    if (!m_saveNames)
        return;
    auto& notes = static_cast<CSpineNotes&>(*block.m_notes);
    CNameTally& tally = m_tallies[reader];
    for (const CSpineNotes::CNamed& named : notes.named)
        tally.Count(named.site, block.GetText(block.m_records[named.record]));
    // The names lie in the block, which is read again next.
    tally.Flush();
}

void CParallelCount::Finish() {
    m_walk->End();
    m_lines.Finish();
    for (const CNameTally& tally : m_tallies)
        tally.MergeInto(m_stats.m_sites);
}

void CParallelCount::Stop() {
    m_walk->End();
    m_lines.Stop();
}

} // namespace orvelle
