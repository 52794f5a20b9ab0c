/*
 * Counts the names of sent and received files on the reader threads, while the run itself walks
 * the decoded blocks and counts their lines. A reader first gives each such name of a block a
 * number in its own tally (Decoded). The walk then takes the blocks in turn, and once a block
 * comes back, the sites noted in it are counted against those numbers (Returned). Finish adds the
 * tallies to the sites after the pipeline has finished.
 */
#include "stats/ParallelCount.h"

#include "platform/Text.h"
#include "stats/LineSources.h"

#include <algorithm>
#include <new>
#include <utility>

namespace orvelle {

// A slot holds the upper half of the hash above the number plus one, so that zero means a free
// slot: name 0 with the tag 0xAB is stored as 0x000000AB00000001.
std::uint32_t CNameTally::Number(std::string_view name, std::uint64_t hash) {
    const std::uint64_t tag = hash >> 32;
    std::uint64_t& place = m_numbers.Probe(
        hash,
        [&](std::uint64_t slot) {
            // Different tags spare the read of the stored name; equal ones prove nothing yet, so
            // size and text decide.
            if (slot >> 32 != tag)
                return false;
            const std::string_view stored = NameAt(static_cast<std::uint32_t>(slot) - 1);
            return stored.size() == name.size() &&
                   SameText(stored.data(), name.data(), name.size());
        },
        [this](std::uint64_t slot) { return m_names[static_cast<std::uint32_t>(slot) - 1].hash; });
    if (place != 0)
        return static_cast<std::uint32_t>(place) - 1;
    // Numbers are 32 bits: beyond them the tally cannot grow, as when the
    // memory runs out.
    if (m_names.size() >= UINT32_MAX - 1)
        throw std::bad_alloc();
    const auto number = static_cast<std::uint32_t>(m_names.size());
    // The text's size is the offset at which this name will begin, so it is taken before the
    // append.
    m_names.push_back({hash, m_text.size(), name.size(), kNoSite, 0});
    m_text.append(name);
    m_numbers.Occupy(place, tag << 32 | (std::uint64_t{number} + 1));
    return number;
}

// The first site of a name is counted in the name's own entry, and only further sites take a slot
// in m_counts. Name 5 counted for the sites 2, 2 and 7 leaves site 2 with a count of 2 in the
// entry, and 1 under the key 7 << 32 | 5.
void CNameTally::Count(std::uint32_t site, std::uint32_t name) {
    CName& named = m_names[name];
    if (named.site == site || named.site == kNoSite) {
        named.site = site;
        ++named.count;
        return;
    }
    const std::uint64_t key = std::uint64_t{site} << 32 | name;
    CCount& place = m_counts.Probe(
        HashOfKey(key), [key](const CCount& slot) { return slot.key == key; },
        [](const CCount& slot) { return HashOfKey(slot.key); });
    if (place.key == key)
        ++place.count;
    else
        m_counts.Occupy(place, {key, 1});
}

CSpineWalk::CSpineWalk(CLinePipeline& lines, CAccumulator& stats)
    : m_lines(lines), m_stats(stats), m_block(lines.Next()) {
    Enter();
}

// Without a block all pointers are null and the line total is 0, so the walk finds no line.
void CSpineWalk::Enter() noexcept {
    m_index = 0;
    m_notes = m_block ? static_cast<CSpineNotes*>(m_block->m_notes.get()) : nullptr;
    m_text = m_block ? m_block->m_text.storage.data() + m_block->m_text.begin : nullptr;
    m_lineTotal = m_block ? m_block->GetLineCount() : 0;
    m_nextRecord = m_block ? m_block->m_records.data() : nullptr;
    m_firstRecord = m_nextRecord;
    m_recordsEnd = m_block ? m_nextRecord + m_block->m_records.size() : nullptr;
    // Records before this end have another one kAhead further on: of kAhead + 3 records, the first
    // three. A shorter list has none.
    m_aheadEnd = m_recordsEnd - m_nextRecord > kAhead ? m_recordsEnd - kAhead : m_nextRecord;
    m_linesCut += m_block && m_block->m_text.cut;
}

bool CSpineWalk::NextBlock() {
    // The block with the last line taken stays until a later one has one.
    if (m_block.get() == m_lastBlock) {
        m_lines.Recycle(std::move(m_previous));
        m_previous = std::move(m_block);
    } else {
        // None of this block's lines was the last one taken, so m_previous still holds that line
        // and must stay.
        m_lines.Recycle(std::move(m_block));
    }
    m_block = m_lines.Next();
    Enter();
    return m_block != nullptr;
}

// `most` is at least one and there is a next line: the loop takes lines before it tests what is
// left.
std::size_t CSpineWalk::CountStretch(std::size_t most) {
    return CountStretchOf(*this, most);
}

// m_lastBlock is not reset, so the last line must not be read through it afterwards.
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

// The readers may call Decoded as soon as m_lines has `this`, so the tallies and lists must exist
// before it; the walk takes its first block while it is built, and so comes last.
CParallelCount::CParallelCount(CLogFile& file, const CDateFilter& filter, unsigned threads,
                               std::function<bool()> keepGoing, CAccumulator& stats)
    : m_stats(stats), m_saveNames(stats.GetSettings().saveNames),
      m_uploadNames(m_saveNames && stats.GetSettings().timeFigures),
      m_tallies(TalliesOf(threads + 1, stats.m_sites.GetKey())),
      m_uploads(TalliesOf(m_uploadNames ? threads + 1 : 0, stats.m_sites.GetKey())),
      m_sent(threads + 1), m_received(threads + 1),
      m_lines(file, filter, threads, std::move(keepGoing), this, stats.GetSettings().timeFigures),
      m_walk(std::make_unique<CSpineWalk>(m_lines, stats)) {}

// `reader` picks a tally and two scratch lists that no other reader uses, so nothing is locked
// here.
void CParallelCount::Decoded(CLineBlock& block, unsigned reader) {
    if (!block.m_notes)
        block.m_notes = std::make_unique<CSpineNotes>();
    auto& notes = static_cast<CSpineNotes&>(*block.m_notes);
    // A block may come with the notes of an earlier use.
    notes.named.clear();
    const std::size_t lines = block.GetLineCount();
    // A connection on the last line of the block before finds its following line's kind here.
    notes.first = lines > 0 ? GetLoginKind(block.GetLine(0)) : LoginKind::User;
    if (m_saveNames)
        notes.names.resize(block.m_records.size());
    std::vector<std::uint32_t>& sent = m_sent[reader];
    std::vector<std::uint32_t>& received = m_received[reader];
    sent.clear();
    received.clear();
    // Asked once: the pushes below might change them, for all the compiler knows.
    const bool saveNames = m_saveNames, uploadNames = m_uploadNames;
    for (std::size_t i = 0; i < block.m_records.size(); ++i) {
        CLineRecord& record = block.m_records[i];
        if (record.outside)
            continue;
        if (record.kind == LineKind::Connection && record.line + 1 < lines)
            record.after = GetLoginKind(block.GetLine(record.line + 1));
        else if (record.kind == LineKind::Sent && saveNames)
            sent.push_back(static_cast<std::uint32_t>(i));
        else if (uploadNames && record.kind == LineKind::Received)
            received.push_back(static_cast<std::uint32_t>(i));
    }
    // The names numbered all at once, which fetches their tables' memory ahead.
    m_tallies[reader].NumberAll(
        sent.size(), [&](std::size_t i) { return block.GetText(block.m_records[sent[i]]); },
        [&](std::size_t i, std::uint32_t number) { notes.names[sent[i]] = number; });
    if (m_uploadNames)
        m_uploads[reader].NumberAll(
            received.size(), [&](std::size_t i) { return block.m_times[received[i]].received; },
            [&](std::size_t i, std::uint32_t number) { notes.names[received[i]] = number; });
}

// The numbers in the notes mean something only in the tally that gave them, so `reader` must be
// the one that decoded the block.
void CParallelCount::Returned(CLineBlock& block, unsigned reader) {
    if (!m_saveNames)
        return;
    auto& notes = static_cast<CSpineNotes&>(*block.m_notes);
    CNameTally& tally = m_tallies[reader];
    // Only where uploads are noted too is the record's kind read.
    if (!m_uploadNames) {
        for (const CSpineNotes::CNamed& named : notes.named)
            tally.Count(named.site, notes.names[named.record]);
        return;
    }
    for (const CSpineNotes::CNamed& named : notes.named) {
        if (block.m_records[named.record].kind == LineKind::Received)
            m_uploads[reader].Count(named.site, notes.names[named.record]);
        else
            tally.Count(named.site, notes.names[named.record]);
    }
}

// The walk gives back its blocks first, as their notes are still to be counted; the tallies are
// merged only when no reader can change them.
void CParallelCount::Finish() {
    m_walk->End();
    m_lines.Finish();
    // The downloads of the readers share most names (the popular files): room
    // made for all their tallies would be mostly spare.
    for (CNameTally& tally : m_tallies) {
        tally.MergeInto(m_stats.m_sites);
        tally.Clear();
    }
    // The uploads' names are mostly each in one tally.
    CNameTally::MergeAll(m_uploads, m_stats.m_sites,
                         [&](CSiteStats& site) -> CFileList& { return m_stats.UploadsOf(site); });
}

// Nothing is merged here, so the sites get none of the tallies' counts.
void CParallelCount::Stop() {
    m_walk->End();
    m_lines.Stop();
}

} // namespace orvelle
