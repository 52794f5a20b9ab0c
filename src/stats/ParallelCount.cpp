#include "stats/ParallelCount.h"

#include "platform/Text.h"

#include <new>
#include <utility>

namespace orvelle {

std::uint32_t CNameTally::Number(std::string_view name, std::uint64_t hash) {
    const std::uint64_t tag = hash >> 32;
    std::uint64_t& place = m_numbers.Probe(
        hash,
        [&](std::uint64_t slot) {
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
    m_names.push_back({hash, m_text.size(), name.size(), kNoSite, 0});
    m_text.append(name);
    m_numbers.Occupy(place, tag << 32 | (std::uint64_t{number} + 1));
    return number;
}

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

void CNameTally::MergeInto(CSiteList& sites) const {
    for (std::uint32_t name = 0; name < m_names.size(); ++name)
        if (m_names[name].site != kNoSite)
            sites.GetByIndex(m_names[name].site)
                .m_files.Add(NameAt(name), m_names[name].hash, m_names[name].count);
    m_counts.ForEach([&](const CCount& slot) {
        const auto name = static_cast<std::uint32_t>(slot.key);
        sites.GetByIndex(static_cast<std::uint32_t>(slot.key >> 32))
            .m_files.Add(NameAt(name), m_names[name].hash, slot.count);
    });
}

CSpineWalk::CSpineWalk(CLinePipeline& lines, CAccumulator& stats, CParallelCount& count)
    : m_lines(lines), m_stats(stats), m_count(count), m_block(lines.Next()) {
    Enter();
}

void CSpineWalk::TallyInOrder(CAccumulator& stats, std::uint32_t site, bool sent, double kilobytes,
                              std::uint32_t day) {
    if (!m_inOrder)
        m_count.SumInOrder();
    AddTransfer(stats.m_sites.GetByIndex(site), sent, kilobytes, day);
    if (sent && stats.GetSettings().saveNames)
        m_lastNotes->named.push_back({m_counting, site});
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

template <class Tally> std::vector<Tally> TalliesOf(unsigned readers, const CHashKey& key) {
    std::vector<Tally> tallies;
    tallies.reserve(readers);
    for (unsigned i = 0; i < readers; ++i)
        tallies.emplace_back(key);
    return tallies;
}

void AddSums(CSiteStats& site, CSiteTally& tally) {
    site.m_kbDownloaded += tally.m_kbDownloaded;
    site.m_kbUploaded += tally.m_kbUploaded;
    site.m_visitors += tally.m_visitors;
    site.m_anonymous += tally.m_anonymous;
    site.m_days.Merge(tally.m_days);
    tally = CSiteTally();
}

} // namespace

CParallelCount::CParallelCount(CLogFile& file, const CDateFilter& filter, unsigned threads,
                               std::function<bool()> keepGoing, CAccumulator& stats)
    : m_stats(stats), m_saveNames(stats.GetSettings().saveNames),
      m_tallies(TalliesOf<CTally>(threads + 1, stats.m_sites.GetKey())), m_sent(threads + 1),
      m_lines(file, filter, threads, std::move(keepGoing), this),
      m_walk(std::make_unique<CSpineWalk>(m_lines, stats, *this)) {
    // The kilobytes that the run goes on from (a saved state's) are among
    // the sums that must add up in any order.
    for (std::size_t i = 0; i < stats.m_sites.GetCount(); ++i) {
        const CSiteStats& site = stats.m_sites.GetByIndex(static_cast<std::uint32_t>(i));
        m_walk->AddedBefore(site.m_kbDownloaded);
        m_walk->AddedBefore(site.m_kbUploaded);
        for (const CSiteDays::CEntry& day : site.m_days.Entries()) {
            m_walk->AddedBefore(day.figures.m_kbDownloaded);
            m_walk->AddedBefore(day.figures.m_kbUploaded);
        }
    }
}

void CParallelCount::Decoded(CLineBlock& block, unsigned reader) {
    if (!block.m_notes)
        block.m_notes = std::make_unique<CSpineNotes>();
    auto& notes = static_cast<CSpineNotes&>(*block.m_notes);
    notes.siteOf.assign(block.m_records.size(), CSpineNotes::kNone);
    notes.days.clear();
    notes.lastDay = CSpineNotes::kNone;
    notes.named.clear();
    const std::size_t lines = block.GetLineCount();
    notes.first = lines > 0 ? GetLoginKind(block.GetLine(0)) : LoginKind::User;
    notes.after.resize(block.m_records.size());
    if (m_saveNames)
        notes.names.resize(block.m_records.size());
    std::vector<std::uint32_t>& sent = m_sent[reader];
    sent.clear();
    for (std::size_t i = 0; i < block.m_records.size(); ++i) {
        const CLineRecord& record = block.m_records[i];
        if (record.outside)
            continue;
        if (record.kind == LineKind::Connection && record.line + 1 < lines)
            notes.after[i] = GetLoginKind(block.GetLine(record.line + 1));
        else if (record.kind == LineKind::Sent && m_saveNames)
            sent.push_back(static_cast<std::uint32_t>(i));
    }
    // The names numbered all at once, which fetches their tables' memory ahead.
    m_tallies[reader].names.NumberAll(
        sent.size(), [&](std::size_t i) { return block.GetText(block.m_records[sent[i]]); },
        [&](std::size_t i, std::uint32_t number) { notes.names[sent[i]] = number; });
}

void CParallelCount::Returned(CLineBlock& block, unsigned reader) {
    const auto& notes = static_cast<const CSpineNotes&>(*block.m_notes);
    CTally& tally = m_tallies[reader];
    const std::size_t lines = block.GetLineCount();
    ForEachCounted(block, notes, [&](std::uint32_t i, std::uint32_t site, std::uint32_t day) {
        const CLineRecord& record = block.m_records[i];
        switch (record.kind) {
        case LineKind::Sent:
            AddTransfer(tally.Site(site), true, record.kilobytes, day);
            if (m_saveNames)
                tally.names.Count(site, notes.names[i]);
            break;
        case LineKind::Received:
            AddTransfer(tally.Site(site), false, record.kilobytes, day);
            break;
        case LineKind::Connection:
            AddVisitor(tally.Site(site), record.line + 1 < lines ? notes.after[i] : notes.lastKind,
                       day);
            break;
        case LineKind::Other:
        case LineKind::Closing:
            break;
        }
    });
    for (const CSpineNotes::CNamed& named : notes.named)
        tally.names.Count(named.site, notes.names[named.record]);
}

void CParallelCount::MergeSums(CTally& tally) {
    for (std::size_t i = 0; i < tally.sites.size(); ++i)
        AddSums(m_stats.m_sites.GetByIndex(static_cast<std::uint32_t>(i)), tally.sites[i]);
}

void CParallelCount::SumInOrder() {
    m_walk->SumInOrder();
    // A run that stops while it waits gives its figures up.
    if (!m_lines.AwaitReturns())
        return;
    // The transfers of the blocks held are added here; their readers count
    // their names and visitors still.
    m_walk->ForEachHeld([&](const CLineBlock& block, CSpineNotes& notes) {
        ForEachCounted(block, notes, [&](std::uint32_t i, std::uint32_t site, std::uint32_t day) {
            const CLineRecord& record = block.m_records[i];
            if (record.kind != LineKind::Sent && record.kind != LineKind::Received)
                return;
            AddTransfer(m_stats.m_sites.GetByIndex(site), record.kind == LineKind::Sent,
                        record.kilobytes, day);
            notes.siteOf[i] = CSpineNotes::kNone;
            if (record.kind == LineKind::Sent && m_saveNames)
                notes.named.push_back({i, site});
        });
    });
    for (CTally& tally : m_tallies)
        MergeSums(tally);
}

void CParallelCount::Finish() {
    m_walk->End();
    m_lines.Finish();
    for (CTally& tally : m_tallies) {
        MergeSums(tally);
        tally.names.MergeInto(m_stats.m_sites);
    }
}

void CParallelCount::Stop() {
    m_walk->End();
    m_lines.Stop();
}

} // namespace orvelle
