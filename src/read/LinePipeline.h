// The lines of a log read and decoded ahead of the run, in blocks of whole
// lines, on threads of their own where the machine has spare cores.
//
// A block holds where each of its lines ends and a record of each line that
// the run must look at more closely than to count it as another line: one
// outside the date window, or one whose facts are more than Other. What the
// run does with them, and in which order, stays with the run.
#pragma once

#include "logline/LineTimes.h"
#include "logline/LogLine.h"
#include "read/DateFilter.h"
#include "read/LogFile.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace orvelle {

// The facts of a line in 32 bytes (CLineBlock::GetFacts gives them back):
// the run reads them on another processor than the one that wrote them.
struct CLineRecord {
    std::uint32_t line = 0;          // the line's index in its block
    LineKind kind = LineKind::Other; // Other for a line outside the date window
    bool outside = false;            // outside the date window
    bool hasNumber = false;
    // Of a connection line, where its block's work finds it (CBlockWork):
    // the login kind of the line after it in the block, which the run reads
    // with the record.
    LoginKind after = LoginKind::User;
    // The line's day, as CDayCoder gives it.
    std::uint16_t day = 0;
    std::int32_t number = 0;
    // Connection: the address, Sent: the name, as offset and length in the
    // block's text.
    std::uint32_t textOffset = 0;
    std::uint32_t textLength = 0;
    double kilobytes = 0.0;
};

// The calendar day of a line, by the date fields of CLogLine: days since
// 1 January 1970 of the local date they make, or kUnknownDay.
std::int64_t GetDayOf(std::string_view line) noexcept;

// The CLineTimes of a line read on its own, whose `facts` DecodeLine gave.
inline CLineTimes GetLineTimes(std::string_view line, const CLineFacts& facts) noexcept {
    CLineTimes times = TimesOfLine(line, facts.kind, facts.name);
    if (facts.kind == LineKind::Closing)
        times.day = GetDayOf(line);
    return times;
}

// The day of a line in 16 bits: its day number when that is below
// kDayCodeOfLine, kDayCodeUnknown when its date cannot be represented, and
// kDayCodeOfLine for later days, which GetDayOf gives again.
constexpr std::uint16_t kDayCodeOfLine = 0xFFFE;
constexpr std::uint16_t kDayCodeUnknown = 0xFFFF;

// Lines come day after day: the coder works a day out once per date text
// and knows the text again, on a line of the usual layout, by the eight bytes
// that hold it.
class CDayCoder {
public:
    std::uint16_t Code(std::string_view line) noexcept {
        if (m_keyed && IsKeyed(line) && Key(line) == m_key)
            return m_code;
        return Decide(line);
    }
    // The same for a line that HasFactsTag, whose tag needs no more tests.
    std::uint16_t CodeTagged(std::string_view line) noexcept {
        if (m_keyed && line.size() >= 16 && line[3] == ' ' && Key(line) == m_key)
            return m_code;
        return Decide(line);
    }

private:
    // The date text of such a line starts at byte 8 and its blank lies
    // within the eight bytes from there.
    static bool IsKeyed(std::string_view line) noexcept {
        return line.size() >= 16 && line[2] == ']' && line[3] == ' ' && line[0] != ']' &&
               line[1] != ']';
    }
    static std::uint64_t Key(std::string_view line) noexcept {
        std::uint64_t key;
        std::memcpy(&key, line.data() + 8, sizeof key);
        return key;
    }
    std::uint16_t Decide(std::string_view line) noexcept;

    bool m_keyed = false;
    std::uint64_t m_key = 0;
    std::uint16_t m_code = kDayCodeUnknown;
};

// What a CBlockWork keeps with a block, from its reader to the run and back.
class CBlockNotes {
public:
    virtual ~CBlockNotes() = default;
};

class CLineBlock {
public:
    CTextBlock m_text;
    std::vector<std::uint32_t> m_lineEnds; // offset past each line's end, from the text's start
    std::vector<CLineRecord> m_records;    // in the order of their lines
    // By record, where the times are decoded (CLinePipeline's `times`):
    // what the figures by the time of day read of its line.
    std::vector<CLineTimes> m_times;
    // The reader thread that decoded the block, and what its CBlockWork
    // keeps with it (kept from one use of the block to the next).
    unsigned m_reader = 0;
    std::unique_ptr<CBlockNotes> m_notes;

    std::size_t GetLineCount() const noexcept { return m_lineEnds.size(); }
    // Line `index` without its line end.
    std::string_view GetLine(std::size_t index) const noexcept;
    // The address of a connection, the name of a sent file.
    std::string_view GetText(const CLineRecord& record) const noexcept {
        return {m_text.storage.data() + m_text.begin + record.textOffset, record.textLength};
    }
    CLineFacts GetFacts(const CLineRecord& record) const noexcept {
        CLineFacts facts;
        facts.kind = record.kind;
        if (record.hasNumber)
            facts.number = record.number;
        (record.kind == LineKind::Sent ? facts.name : facts.address) = GetText(record);
        facts.kilobytes = record.kilobytes;
        return facts;
    }
    // The reader's progress once line `index` is read.
    // (A cut line, whose passed-over rest counts, is its block's only line.)
    std::uint64_t GetProgress(std::size_t index) const noexcept {
        return m_text.ProgressAt(m_text.position + m_lineEnds[index] + m_text.skipped);
    }

    const CLineTimes& GetTimes(const CLineRecord& record) const noexcept {
        return m_times[static_cast<std::size_t>(&record - m_records.data())];
    }

    // Finds the lines of m_text and their records, deciding the date window
    // with `filter`; with `times`, m_times too.
    void Decode(CDateFilter& filter, bool times = false) {
        if (times)
            DecodeLines<true>(filter);
        else
            DecodeLines<false>(filter);
    }

private:
    template <bool kTimes> void DecodeLines(CDateFilter& filter);

    CDayCoder m_dayCoder; // what it knows holds for any block
};

// Work that the reader threads do on the blocks they decode: on each block
// once it is decoded, before the run gets it, and once the run has given it
// back, before it is read again; both on the thread that decoded it, whose
// index they are given: below the number of threads for a reader, that
// number for the run's own thread, which reads and decodes blocks too where
// it would wait for the readers (plain files).
class CBlockWork {
public:
    virtual ~CBlockWork() = default;
    virtual void Decoded(CLineBlock& block, unsigned reader) = 0;
    virtual void Returned(CLineBlock& block, unsigned reader) = 0;
};

class CLinePipeline {
public:
    // How often the run's thread is given back while it waits for the log.
    static constexpr std::chrono::milliseconds kWaitSlice{20};

    // Reads `file`, which stays with the pipeline until Stop, on `threads`
    // threads of its own; with none, Next reads and decodes each block.
    // `keepGoing` is called on the thread of Next about every kWaitSlice
    // while it waits for the log (a stream that gives no data, the rest of a
    // long line); once it returns false, Next gives no more blocks. With
    // threads, `work` (which must outlive the pipeline) works on each block
    // on its reader. With `times`, each block's CLineTimes are decoded with
    // its records. A thread that cannot be started throws std::bad_alloc.
    CLinePipeline(CLogFile& file, const CDateFilter& filter, unsigned threads,
                  std::function<bool()> keepGoing = {}, CBlockWork* work = nullptr,
                  bool times = false);
    ~CLinePipeline() { Stop(); }
    CLinePipeline(const CLinePipeline&) = delete;
    CLinePipeline& operator=(const CLinePipeline&) = delete;

    // The next block in the order of the log; nothing after the last one,
    // also when the log failed (the file's Failed tells, after Stop).
    std::unique_ptr<CLineBlock> Next();
    // Takes back a block that Next handed out (nothing: no block); with a
    // CBlockWork, its reader takes it first.
    void Recycle(std::unique_ptr<CLineBlock> block);
    // Once every block is given back: waits until the readers have done their
    // work on them all, then ends the reading.
    void Finish();
    // Ends the reading; the threads are gone when it returns.
    void Stop();

    // The threads worth starting on this machine, for a run that counts the
    // names of the files or not.
    static unsigned DefaultThreads(bool names = false) noexcept;
    // The processors that this process may run on: those of its affinity
    // mask, fewer where a control group limits its processor time.
    static unsigned UsableProcessors() noexcept;
    // The processors that the control group's limit of processor time is
    // worth (quota over period, rounded up), or 0 where none is set, as the
    // files below `root` ("": the system's own) tell.
    static unsigned ControlGroupProcessors(const std::string& root = "");

private:
    // Reads and decodes the next block into `block`; false when there is none.
    bool ReadNext(CLineBlock& block, std::uint64_t& sequence);
    // The same with m_readMutex held by `read` and the wait for long blocks
    // over. A range of the file (m_ranged) is read after the lock is given up.
    bool ReadLocked(CLineBlock& block, std::uint64_t& sequence, std::unique_lock<std::mutex>& read);
    bool ReadOrThrow(CLineBlock& block, std::uint64_t& sequence,
                     std::unique_lock<std::mutex>& read);
    // With m_mutex held: hands the decoded `block` of `sequence` to Next,
    // or, where nothing was `read`, takes it back and marks the log's end.
    void Deliver(std::unique_ptr<CLineBlock> block, std::uint64_t sequence, bool read);
    void Work(unsigned reader);
    void WorkOrFail(unsigned reader) noexcept;
    // Where the work gives `block` back: its reader takes it; false
    // otherwise (the block is free at once).
    bool GiveBack(std::unique_ptr<CLineBlock>& block);
    // Puts `block` back among the free ones; a long one ends its hold on
    // reading unless it gave that up when the run gave it back.
    // `reader` takes it again, unless it is kNoReader.
    void Free(std::unique_ptr<CLineBlock> block, bool holdsReading, unsigned reader);
    static constexpr unsigned kNoReader = UINT_MAX;
    // Wakes every thread that may wait for a free block.
    void WakeAllFree();
    // Rethrows on the run's thread what ended a reader.
    void ThrowIfFailed();
    // On the run's thread, with m_mutex held by `lock`: reads and decodes
    // the next block to be read, for later, rather than wait for the one
    // the run needs; false when it cannot do so without waiting.
    bool ReadInstead(std::unique_lock<std::mutex>& lock);
    // A free block for reading; with a CBlockWork, a block that `reader`
    // decoded and the run gave back comes first (`returned`). Nothing when
    // the pipeline stops, or once reading ended and the work is finished.
    std::unique_ptr<CLineBlock> TakeFree(unsigned reader, bool& returned);
    // How a wait goes: straight to sleep, or watching a while first; the
    // run's wait also gives the thread to m_keepGoing every kWaitSlice.
    // A reader with a CBlockWork watches for its blocks coming back a while
    // (Spin) before it sleeps, so that the run seldom has one to wake.
    enum class Wait { Sleep, Watch, Run, Spin };
    // Waits with `lock` held until `ready`; false once m_keepGoing returned
    // false in the run's wait.
    template <class Ready>
    bool Await(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp, Ready ready,
               Wait how = Wait::Sleep);
    // m_keepGoing, asked at most every kWaitSlice, for reading on the run's
    // thread.
    bool KeepGoingNow();

    CLogFile& m_file;
    CDateFilter m_filter;
    std::function<bool()> m_keepGoing;
    CBlockWork* m_work = nullptr;
    bool m_times = false;
    // The reader index of the run's own thread, and whether it reads and
    // decodes blocks itself while it would wait: with readers, and files
    // that never keep a read waiting.
    unsigned m_runReader = 0;
    bool m_runReads = false;
    CDateFilter m_runFilter; // the run's own, for those blocks
    // Whether blocks are read by ranges of the file (CLogFile::NextRange),
    // several at once: with readers, and files that are plain.
    bool m_ranged = false;
    std::chrono::steady_clock::time_point m_lastAsked;
    bool m_threaded = false;
    std::atomic<bool> m_halt{false}; // set by Stop, for reads that wait
    std::mutex m_readMutex;          // m_file (but ReadRange), m_nextRead and m_readEnded
    std::uint64_t m_nextRead = 0;
    bool m_readEnded = false;

    std::mutex m_mutex; // all below
    std::condition_variable m_blockReady;
    std::condition_variable m_blockFree;
    std::vector<std::unique_ptr<CLineBlock>> m_free;
    // Decoded blocks waiting for Next, by their sequence modulo the blocks
    // in use, which can never be more than there are.
    std::vector<std::unique_ptr<CLineBlock>> m_decoded;
    std::uint64_t m_nextOut = 0;
    std::uint64_t m_endSequence = UINT64_MAX; // the first sequence without a block
    bool m_stopping = false;
    // With a CBlockWork: the blocks given back for each reader, and whether
    // the run has given back every block (Finish).
    std::vector<std::vector<std::unique_ptr<CLineBlock>>> m_returned;
    // With a CBlockWork: where each reader sleeps while it has no block, so
    // that a block given back wakes its own reader only.
    std::vector<std::condition_variable> m_readerWake;
    // Whether they watch before they sleep: each has a processor of its own.
    bool m_readersSpin = false;
    // With readers: the free blocks of each reader, which it read last
    // (with a CBlockWork; the run's own are the last).
    std::vector<std::vector<std::unique_ptr<CLineBlock>>> m_ownFree;
    bool m_finishing = false;
    // What ended a reader (the first), for the run's thread.
    std::exception_ptr m_failure;
    // Blocks out of m_free whose text is longer than usual: reading waits
    // while there are kMostLongBlocks, so that long lines bound the memory.
    // With a CBlockWork, those the run gave back, which their readers free
    // next, are not counted.
    unsigned m_longBlocks = 0;
    // Counts each block decoded or freed and the end, for waits to watch
    // unlocked before they sleep.
    std::atomic<std::uint64_t> m_events{0};
    std::vector<std::thread> m_threads;
};

} // namespace orvelle
