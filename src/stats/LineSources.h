// The two producers of the lines that CAccumulator::Count counts: the log
// read line by line (CFileLines), and the blocks that the reader threads
// decoded (CBlockWalk). Each gives the line after a connection line to the
// look-ahead and takes it back unless it was consumed.
#pragma once

#include "read/LinePipeline.h"
#include "read/LogFile.h"
#include "stats/Accumulator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace orvelle {

// The log file read line by line: the line after the current one is read
// ahead and, unless it is consumed, read again by the driver.
class CFileLines {
public:
    explicit CFileLines(CLogFile& file) noexcept : m_file(file) {}

    bool ReadAhead(LoginKind& kind) {
        m_position = m_file.GetPosition();
        kind = GetLoginKind(m_file.ReadLine());
        return m_file.GetPosition() != m_position;
    }
    void EndReadAhead(bool consumed) {
        if (!consumed)
            m_file.Seek(m_position);
    }
    void CountName(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountName(stats, site, name);
    }
    void CountUpload(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountUpload(stats, site, name);
    }

private:
    CLogFile& m_file;
    std::uint64_t m_position = 0;
};

// The run's walk through the decoded blocks (CBlockWalk below), in the
// order of the log, apart from what it does with the records: the block of
// the next line and, while that holds none of the driver's own lines yet, the
// one with the driver's last line (lines that the look-ahead consumed are not
// the driver's); the stepping over lines and records; and the driver's lines
// counted a stretch at once. `Own`, the walk, offers BeforeHandOver() (before
// a block is given back), Entered() (once the next one is entered),
// FetchAhead(later) (for a record a few records ahead of the one taken) and
// Count(record), which counts the record taken last.
template <class Walk> std::size_t CountStretchOf(Walk& walk, std::size_t most);

template <class Own> class CRecordWalk {
public:
    // Whether there is a next line, on to the next block when this one is
    // used up; false at the end of the log.
    bool HasLine() { return m_index != m_lineTotal || NextBlock(); }
    // The block of the next line.
    const CLineBlock& GetBlock() const noexcept { return *m_block; }
    std::string_view NextLine() const noexcept { return m_block->GetLine(m_index); }
    // Steps over the next line, the driver's own: its record, or nothing for
    // another line.
    const CLineRecord* Take() noexcept {
        m_lastBlock = m_block.get();
        m_lastIndex = m_index;
        if (m_nextRecord != m_recordsEnd && m_nextRecord->line == m_index)
            return TakeRecord();
        ++m_index;
        return nullptr;
    }
    // Counts the driver's lines from the next one on, as Take and Count or
    // CAccumulator::CountOther would one after another, at most `most` of
    // them (at least one) and none beyond the block of the next line, which
    // there must be (HasLine); gives how many it counted.
    std::size_t CountStretch(std::size_t most);

    // Gives back the blocks still held, once the run is over.
    void End() {
        m_lines.Recycle(std::move(m_previous));
        m_lines.Recycle(std::move(m_block));
    }
    // Whether the log has been read to its end.
    bool AtEnd() const noexcept { return m_block == nullptr; }
    // Lines cut at the longest line kept, in the blocks entered so far.
    std::uint64_t GetLinesCut() const noexcept { return m_linesCut; }
    // The reader's progress once the line stepped over last is read (the
    // driver's last line, or the line ahead that it consumed).
    std::uint64_t GetProgress() const noexcept {
        return m_block && m_index > 0 ? m_block->GetProgress(m_index - 1)
                                      : m_lastBlock->GetProgress(m_lastIndex);
    }
    std::string_view GetLastLine() const noexcept { return m_lastBlock->GetLine(m_lastIndex); }

protected:
    template <class Walk> friend std::size_t CountStretchOf(Walk&, std::size_t);
    CRecordWalk(CLinePipeline& lines, CAccumulator& stats)
        : m_lines(lines), m_stats(stats), m_block(lines.Next()) {}
    ~CRecordWalk() = default;

    // On to the next block; false at the end of the log.
    bool NextBlock() {
        static_cast<Own*>(this)->BeforeHandOver();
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
    // Steps over the next line, a line of no record or one that the
    // look-ahead consumed.
    void Step() noexcept {
        if (m_nextRecord != m_recordsEnd && m_nextRecord->line == m_index)
            TakeRecord();
        else
            ++m_index;
    }
    // The record of the next line, stepped over; the memory that a later
    // record will read is fetched ahead (which its reader left in another
    // processor's cache, or a table of many connections keeps out of it).
    const CLineRecord* TakeRecord() noexcept {
        const CLineRecord* record = m_nextRecord++;
        if (m_recordsEnd - m_nextRecord > kAhead)
            static_cast<Own*>(this)->FetchAhead(m_nextRecord[kAhead]);
        ++m_index;
        return record;
    }
    void Enter() noexcept {
        m_index = 0;
        m_text = m_block ? m_block->m_text.storage.data() + m_block->m_text.begin : nullptr;
        m_lineTotal = m_block ? m_block->GetLineCount() : 0;
        m_nextRecord = m_block ? m_block->m_records.data() : nullptr;
        m_recordsEnd = m_block ? m_nextRecord + m_block->m_records.size() : nullptr;
        m_linesCut += m_block && m_block->m_text.cut;
        static_cast<Own*>(this)->Entered();
    }

    static constexpr std::ptrdiff_t kAhead = 8;

    CLinePipeline& m_lines;
    CAccumulator& m_stats;
    std::unique_ptr<CLineBlock> m_block;
    const char* m_text = nullptr; // of m_block
    std::unique_ptr<CLineBlock> m_previous;
    std::size_t m_index = 0; // the next line of m_block
    std::size_t m_lineTotal = 0;
    const CLineRecord* m_nextRecord = nullptr; // of the next line or a later one
    const CLineRecord* m_recordsEnd = nullptr;
    const CLineBlock* m_lastBlock = nullptr;
    std::size_t m_lastIndex = 0;
    std::uint64_t m_linesCut = 0;
};

// The stretch of a walk of records (CRecordWalk::CountStretch): `walk` has
// the members of CRecordWalk that it names, TakeRecord() for the record of
// the next line and Count(record). Each walk calls it at one place, so that
// Count is inlined there.
template <class Walk> std::size_t CountStretchOf(Walk& walk, std::size_t most) {
    const CLineBlock* const block = walk.m_block.get();
    // The driver's lines of the stretch all lie in this block.
    walk.m_lastBlock = block;
    std::size_t left = most;
    do {
        const std::size_t recordLine =
            walk.m_nextRecord != walk.m_recordsEnd ? walk.m_nextRecord->line : walk.m_lineTotal;
        if (recordLine != walk.m_index) {
            // The lines of no record before the next record.
            const std::size_t others = std::min(recordLine - walk.m_index, left);
            for (std::size_t i = 0; i < others; ++i)
                walk.m_stats.CountOther();
            walk.m_index += others;
            left -= others;
            walk.m_lastIndex = walk.m_index - 1;
            if (walk.m_index == walk.m_lineTotal)
                break;
            continue;
        }
        walk.m_lastIndex = walk.m_index;
        const CLineRecord& record = *walk.TakeRecord();
        --left;
        walk.Count(record);
        // The look-ahead may have used up the block, or gone on to the next.
        if (walk.m_block.get() != block || walk.m_index == walk.m_lineTotal)
            break;
    } while (left > 0);
    return most - left;
}

template <class Own> std::size_t CRecordWalk<Own>::CountStretch(std::size_t most) {
    return CountStretchOf(static_cast<Own&>(*this), most);
}

// The walk of a run whose names the run counts itself: the names that
// `stats` keeps waiting are counted before a block is given back; its
// connection table and the records' text are fetched ahead for the records
// ahead.
class CBlockWalk final : public CRecordWalk<CBlockWalk> {
public:
    CBlockWalk(CLinePipeline& lines, CAccumulator& stats) : CRecordWalk(lines, stats) { Enter(); }

    // Counts the line taken last, a record of this walk's block.
    void Count(const CLineRecord& record) {
        const CLineBlock& block = *m_block;
        m_stats.Count(
            *this, record, block.GetText(record), [&] { return m_stats.DayIndexOf(block, record); },
            [&]() -> const CLineTimes& { return block.GetTimes(record); });
    }

    // The look-ahead's side of CAccumulator::Count.
    bool ReadAhead(LoginKind& kind) {
        if (!HasLine())
            return false;
        kind = GetLoginKind(NextLine());
        return true;
    }
    void EndReadAhead(bool consumed) noexcept {
        if (consumed)
            Step();
    }
    void CountName(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountName(stats, site, name);
    }
    void CountUpload(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountUpload(stats, site, name);
    }

private:
    friend CRecordWalk;
    // The names waiting may lie in the block given back.
    void BeforeHandOver() { m_stats.CountPendingFiles(); }
    void Entered() noexcept {}
    void FetchAhead(const CLineRecord& later) noexcept {
#if defined(__GNUC__)
        // Its text, an address or a file name, and its connection's slot.
        __builtin_prefetch(m_text + later.textOffset);
        m_stats.m_connections.Prefetch(later.number);
        // A connection's visitor is told by the line that follows.
        if (later.kind == LineKind::Connection) {
            const char* next = m_text + m_block->m_lineEnds[later.line];
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
#else
        (void)later;
#endif
    }
};

} // namespace orvelle
