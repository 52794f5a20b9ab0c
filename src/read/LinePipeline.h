// The lines of a log read and decoded ahead of the run, in blocks of whole
// lines, on threads of their own where the machine has spare cores.
//
// A block holds where each of its lines ends and a record of each line that
// the run must look at more closely than to count it as another line: one
// outside the date window, or one whose facts are more than Other. What the
// run does with them, and in which order, stays with the run.
#pragma once

#include "logline/LogLine.h"
#include "read/DateFilter.h"
#include "read/LogFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The line's day, as CDayCoder gives it.
    std::uint16_t day = 0;
    std::int32_t number = 0;
    // Connection: the address, Sent: the name, as offset and length in the
    // block's text.
    std::uint32_t textOffset = 0;
    std::uint32_t textLength = 0;
    double kilobytes = 0.0;
};

// What the connections made of a line, where a reader thread decided it
// ahead of the run (CBlockStage): the connection opened or refused, the
// closing or the transfer counted or why not.
enum class LineOutcome : std::uint8_t {
    Undecided,    // the run decides: outside the window, or consumed by a look-ahead
    Refused,      // connection line: number already open, or another site
    Opened,       // connection line: opened, at `site`
    NoNumber,     // closing or transfer line without a connection number
    Closed,       // closing line
    NoConnection, // transfer of no open connection
    OtherSite,    // transfer outside the site filter
    Counted,      // transfer counted, at `site`
};

// A record's outcome, in 16 bytes.
struct CLineDecision {
    // Counted Sent, where the names are saved: the name's hash under the
    // run's key (HashText).
    std::uint64_t nameHash = 0;
    // Opened and Counted: the index of the connection's site, in the order
    // in which the run met the sites.
    std::uint32_t site = 0;
    LineOutcome outcome = LineOutcome::Undecided;
    // Opened: the visitor, from the line that follows, when that lies in the
    // same block (visitorKnown); the look-ahead consumes it unless it is a
    // closing line.
    LoginKind visitor = LoginKind::User;
    bool visitorKnown = false;
};

// The calendar day of a line, by the date fields of CLogLine: days since
// 1 January 1970 of the local date they make, or kUnknownDay.
std::int64_t GetDayOf(std::string_view line) noexcept;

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

class CLineBlock {
public:
    CTextBlock m_text;
    std::vector<std::uint32_t> m_lineEnds; // offset past each line's end, from the text's start
    std::vector<CLineRecord> m_records;    // in the order of their lines
    // Where a stage decided the records: their outcomes, by the records'
    // index.
    std::vector<CLineDecision> m_decisions;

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

    // Finds the lines of m_text and their records, deciding the date window
    // with `filter`.
    void Decode(CDateFilter& filter);

private:
    CDayCoder m_dayCoder; // what it knows holds for any block
};

// Work that the reader threads do on each block once it is decoded, before
// the run gets it: first in the order of the log, one block at a time, then
// on the reader's own thread beside the others.
class CBlockStage {
public:
    virtual ~CBlockStage() = default;
    // Called for every block, in the order of the log, never for two at once.
    virtual void InOrder(CLineBlock& block) = 0;
    // Called after InOrder, while other readers work on other blocks.
    virtual void Aside(CLineBlock& block) = 0;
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
    // threads, `stage` (which must outlive the pipeline) works on each block
    // before Next hands it out.
    CLinePipeline(CLogFile& file, const CDateFilter& filter, unsigned threads,
                  std::function<bool()> keepGoing = {}, CBlockStage* stage = nullptr);
    ~CLinePipeline() { Stop(); }
    CLinePipeline(const CLinePipeline&) = delete;
    CLinePipeline& operator=(const CLinePipeline&) = delete;

    // The next block in the order of the log; nothing after the last one,
    // also when the log failed (the file's Failed tells, after Stop).
    std::unique_ptr<CLineBlock> Next();
    // Takes back a block that Next handed out (nothing: no block).
    void Recycle(std::unique_ptr<CLineBlock> block);
    // Ends the reading; the threads are gone when it returns.
    void Stop();

    // The threads worth starting on this machine.
    static unsigned DefaultThreads() noexcept;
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
    // With m_mutex held: hands the decoded `block` of `sequence` to Next,
    // or, where nothing was `read`, takes it back and marks the log's end.
    void Deliver(std::unique_ptr<CLineBlock> block, std::uint64_t sequence, bool read);
    void Work();
    // On the run's thread, with m_mutex held by `lock`: reads and decodes
    // the next block to be read, for later, rather than wait for the one
    // the run needs; false when it cannot do so without waiting.
    bool ReadAhead(std::unique_lock<std::mutex>& lock);
    // Runs the stage on `block` of `sequence` in its turn; false on Stop.
    bool RunStage(CLineBlock& block, std::uint64_t sequence);
    std::unique_ptr<CLineBlock> TakeFree();
    // How a wait goes: straight to sleep, or watching a while first (a
    // reader's turn of the stage); the run's wait also gives the thread to
    // m_keepGoing every kWaitSlice.
    enum class Wait { Sleep, Watch, Run };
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
    CBlockStage* m_stage = nullptr;
    // Whether the run reads and decodes blocks itself while it would wait:
    // with readers, no stage, and files that never keep a read waiting.
    bool m_runReads = false;
    // Whether blocks are read by ranges of the file (CLogFile::NextRange),
    // several at once: with readers, and files that are plain.
    bool m_ranged = false;
    CDateFilter m_runFilter; // the run's own, for those blocks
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
    std::uint64_t m_nextInOrder = 0; // the block whose turn of the stage is next
    std::condition_variable m_turn;
    std::uint64_t m_endSequence = UINT64_MAX; // the first sequence without a block
    bool m_stopping = false;
    // Blocks out of m_free whose text is longer than usual: reading waits
    // while there are kMostLongBlocks, so that long lines bound the memory.
    unsigned m_longBlocks = 0;
    // Counts each block decoded or freed and the end, for waits to watch
    // unlocked before they sleep.
    std::atomic<std::uint64_t> m_events{0};
    std::vector<std::thread> m_threads;
};

} // namespace orvelle
