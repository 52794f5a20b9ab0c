#include "read/LinePipeline.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace orvelle {

namespace {
// Blocks in use at once: those being decoded and waiting, besides the two
// that the run may hold (its current one and the one before).
constexpr unsigned kBlocksPerThread = 3;
constexpr unsigned kBlocksOfTheRun = 3;
// Readers worth starting, with the run counting beside them (and reading
// too, where it would wait for them). On a 1 GiB log (15 processors), four
// readers take 0.93 of the time of three (0.84 with the names counted; as
// long on a log of 100,000 connections open at once, where the run's thread
// is the slower side), five no less than four: beyond that the run's thread,
// which counts every line in order, sets the pace, and each reader adds
// 2.4 MiB to the peak memory. On two processors, one reader takes 0.48 s, two
// 0.54 s and three 0.60 s: more threads than processors only take turns.
constexpr unsigned kMostThreads = 4;
// Where the names are counted, each reader also keeps a table of the names it
// met, and a fourth reader takes the peak of a run of such a log from 21 to
// 24 MiB (from 24 to 27 MiB with 20,000 names), more than such a run should
// hold: three then, at 1.17 times the time of four.
constexpr unsigned kMostThreadsWithNames = 3;
// How long the run watches for its next block before it sleeps: rounds of
// pauses, a fraction of the time that a block takes. Readers that wait for a
// free block, being ahead of the run, sleep at once: on a machine that is
// busy or virtual, a watch costs more than the wake-up it saves.
constexpr int kSpinRounds = 2;
constexpr int kSpinsPerRound = 1000;
// How long a reader with a CBlockWork watches for a block to come back to it
// before it sleeps. Readers that are ahead of the run wait for it a short
// while each block: were they asleep, the run's thread would pay a wake-up
// for every block it gives back.
constexpr std::chrono::microseconds kReaderSpin{1000};
// Within that, how long it spins; after that it naps between looks, which
// costs it a processor's time no more and the run nothing.
constexpr std::chrono::microseconds kReaderPoll{30};
constexpr std::chrono::microseconds kReaderNap{50};
// Blocks longer than usual (a line of up to CLogFile::kMaxLineLength) that
// may be out of the free list at once; the run holds at most two, so reading
// can always go on.
constexpr unsigned kMostLongBlocks = 3;

bool IsLong(const CLineBlock& block) noexcept {
    return block.m_text.storage.size() > CLogFile::kBlockSize + 64;
}

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// cgroup v2's cpu.max of the process's group and of those above it, else
// cgroup v1's CFS quota and period.
unsigned CLinePipeline::ControlGroupProcessors(const std::string& root) {
    unsigned best = 0;
    const auto limit = [&](double quota, double period) {
        if (quota > 0 && period > 0) {
            const auto processors = static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
            best = best == 0 ? processors : std::min(best, processors);
        }
    };
    std::ifstream groups(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // hierarchy-ID:controllers:path
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // v2: every group from the process's up to the root may limit it.
            for (;;) {
                std::ifstream max(root + "/sys/fs/cgroup" + path + "/cpu.max");
                std::string quota;
                double period = 0;
                if (max >> quota >> period && quota != "max")
                    limit(std::atof(quota.c_str()), period);
                if (path.empty() || path == "/")
                    break;
                path.erase(path.rfind('/'));
            }
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                std::ifstream quotaFile(root + mount + path + "/cpu.cfs_quota_us");
                std::ifstream periodFile(root + mount + path + "/cpu.cfs_period_us");
                double quota = 0, period = 0;
                if (quotaFile >> quota && periodFile >> period) {
                    limit(quota, period);
                    break;
                }
            }
        }
    }
    return best;
}

static_assert(sizeof(CLineRecord) == 32);

std::int64_t GetDayOf(std::string_view line) noexcept {
    int day, month, year;
    GetDate(line, day, month, year);
    const auto point = CTime::FromDate(year, month, day);
    return point ? point->GetDayNumber() : kUnknownDay;
}

std::uint16_t CDayCoder::Decide(std::string_view line) noexcept {
    const std::int64_t day = GetDayOf(line);
    m_code = day == kUnknownDay     ? kDayCodeUnknown
             : day < kDayCodeOfLine ? static_cast<std::uint16_t>(day)
                                    : kDayCodeOfLine;
    const auto text = GetDateText(line);
    m_keyed = IsKeyed(line) && text && text->size() <= 7;
    if (m_keyed)
        m_key = Key(line);
    return m_code;
}

std::string_view CLineBlock::GetLine(std::size_t index) const noexcept {
    const char* text = m_text.storage.data() + m_text.begin;
    const std::size_t start = index == 0 ? 0 : m_lineEnds[index - 1];
    std::size_t end = m_lineEnds[index];
    // A CR LF, a lone CR or a lone LF, or nothing at the end of a file.
    if (end > start && text[end - 1] == '\n')
        --end;
    if (end > start && text[end - 1] == '\r')
        --end;
    return {text + start, end - start};
}

template <bool kTimes> void CLineBlock::DecodeLines(CDateFilter& filter) {
    m_lineEnds.clear();
    m_records.clear();
    if constexpr (kTimes)
        m_times.clear();
    const char* text = m_text.storage.data() + m_text.begin;
    const std::size_t length = m_text.end - m_text.begin;

    // Asked once: the calls below might change it, for all the compiler knows.
    const bool filtering = filter.Filters();
    std::size_t start = 0;
    const auto take = [&](std::size_t end, std::size_t next) {
        const std::string_view line(text + start, end - start);
        const auto index = static_cast<std::uint32_t>(m_lineEnds.size());
        m_lineEnds.push_back(static_cast<std::uint32_t>(next));
        start = next;
        if (filtering && !filter.Contains(line)) {
            CLineRecord& record = m_records.emplace_back();
            record.line = index;
            record.outside = true;
            if constexpr (kTimes)
                m_times.emplace_back();
        } else if (HasFactsTag(line)) {
            const CLineFacts facts = DecodeLine(line);
            if (facts.kind == LineKind::Other)
                return;
            CLineRecord& record = m_records.emplace_back();
            record.line = index;
            record.kind = facts.kind;
            record.hasNumber = facts.number.has_value();
            record.number = facts.number.value_or(0);
            const std::string_view named =
                facts.kind == LineKind::Sent ? facts.name : facts.address;
            if (!named.empty()) {
                record.textOffset = static_cast<std::uint32_t>(named.data() - text);
                record.textLength = static_cast<std::uint32_t>(named.size());
            }
            record.kilobytes = facts.kilobytes;
            record.day = m_dayCoder.CodeTagged(line);
            if constexpr (kTimes) {
                CLineTimes& times = m_times.emplace_back(TimesOfLine(line, facts.kind, facts.name));
                if (facts.kind == LineKind::Closing)
                    times.day = record.day == kDayCodeUnknown  ? kUnknownDay
                                : record.day == kDayCodeOfLine ? GetDayOf(line)
                                                               : std::int64_t{record.day};
            }
        }
    };
    // The reader's marks count from the storage's start; those before and
    // after the text are not the block's.
    const std::size_t first = m_text.begin;
    const auto scan = [&](std::size_t word, std::uint64_t bits) {
        while (bits != 0) {
            const auto bit = static_cast<unsigned>(std::countr_zero(bits));
            bits &= bits - 1;
            const std::size_t at = word * 64 + bit - first;
            if (at < start)
                continue; // the LF of a CR LF that began in the word before
            const bool crLf = text[at] == '\r' && at + 1 < length && text[at + 1] == '\n';
            // The LF of a CR LF in this word is no line end of its own.
            if (crLf)
                bits &= ~(std::uint64_t{1} << bit << 1);
            take(at, at + 1 + crLf);
        }
    };
    if (m_text.end > first) {
        const std::size_t lastWord = (m_text.end - 1) / 64;
        std::uint64_t firstMask = ~std::uint64_t{0} << (first % 64);
        for (std::size_t word = first / 64; word < lastWord; ++word) {
            scan(word, m_text.ends[word] & firstMask);
            firstMask = ~std::uint64_t{0};
        }
        const unsigned tail = m_text.end % 64;
        const std::uint64_t lastMask =
            tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
        scan(lastWord, m_text.ends[lastWord] & firstMask & lastMask);
    }
    // The last line of a file may have no line end.
    if (start < length)
        take(length, length);
}

template void CLineBlock::DecodeLines<false>(CDateFilter&);
template void CLineBlock::DecodeLines<true>(CDateFilter&);

CLinePipeline::CLinePipeline(CLogFile& file, const CDateFilter& filter, unsigned threads,
                             std::function<bool()> keepGoing, CBlockWork* work, bool times)
    : m_file(file), m_filter(filter), m_keepGoing(std::move(keepGoing)),
      m_work(threads > 0 ? work : nullptr), m_times(times), m_runReader(threads),
      m_runReads(threads > 0 && file.GetLength().has_value()), m_runFilter(filter),
      m_ranged(threads > 0 && file.GetLength().has_value()),
      m_lastAsked(std::chrono::steady_clock::now()), m_threaded(threads > 0) {
    const unsigned blocks = threads * kBlocksPerThread + kBlocksOfTheRun;
    for (unsigned i = 0; i < blocks; ++i)
        m_free.push_back(std::make_unique<CLineBlock>());
    m_decoded.resize(blocks);
    if (m_work) {
        m_returned.resize(threads);
        m_readerWake = std::vector<std::condition_variable>(threads);
        // A watch would only keep the run from a processor that it shares.
        m_readersSpin = threads < UsableProcessors();
    }
    if (m_threaded)
        m_ownFree.resize(threads + 1);
    // Readers of a compressed file take its text in turn: it is decompressed
    // on a thread of its own, beside their decoding.
    if (m_threaded && !m_ranged)
        m_file.DecompressAhead();
    // A reader thread that waits for the log gives up once Stop is called;
    // on the run's own thread, the run decides.
    if (m_threaded)
        m_file.SetKeepGoing([this] { return !m_halt.load(std::memory_order_relaxed); });
    else if (m_keepGoing)
        m_file.SetKeepGoing([this] { return KeepGoingNow(); });
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this, i] { WorkOrFail(i); });
    } catch (...) {
        // The system had no room for another thread (its stack, as a rule):
        // the run cannot go on, as when the memory runs out.
        Stop();
        throw std::bad_alloc();
    }
}

bool CLinePipeline::KeepGoingNow() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastAsked < kWaitSlice)
        return true;
    m_lastAsked = now;
    return m_keepGoing();
}

unsigned CLinePipeline::UsableProcessors() noexcept {
    unsigned processors = 0;
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        processors = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = static_cast<unsigned>(CPU_COUNT(&set));
    try {
        if (const unsigned limited = ControlGroupProcessors(); limited > 0)
            processors = processors == 0 ? limited : std::min(processors, limited);
    } catch (...) {
        // No figure from the control groups: the affinity mask stands.
    }
#endif
    if (processors == 0)
        processors = std::max(1u, std::thread::hardware_concurrency());
    return processors;
}

unsigned CLinePipeline::DefaultThreads(bool names) noexcept {
    // On one processor reader threads only take turns with the run; from
    // two on, one fewer than the processors, at most kMostThreads or
    // kMostThreadsWithNames (see there).
    const unsigned processors = UsableProcessors();
    const unsigned most = names ? kMostThreadsWithNames : kMostThreads;
    return processors > 1 ? std::min(processors - 1, most) : 0;
}

bool CLinePipeline::ReadNext(CLineBlock& block, std::uint64_t& sequence) {
    std::unique_lock lock(m_readMutex);
    if (m_readEnded)
        return false;
    if (m_threaded) {
        // Reads are in order, and the run gives back all but two of the
        // blocks before the next one: this wait always ends.
        std::unique_lock state(m_mutex);
        m_blockFree.wait(state, [this] { return m_stopping || m_longBlocks < kMostLongBlocks; });
        if (m_stopping)
            return false;
    }
    return ReadLocked(block, sequence, lock);
}

bool CLinePipeline::ReadLocked(CLineBlock& block, std::uint64_t& sequence,
                               std::unique_lock<std::mutex>& read) {
    try {
        return ReadOrThrow(block, sequence, read);
    } catch (...) {
        // A read that ran out of memory may leave the file half way through
        // a refill: no one reads it again.
        if (!read.owns_lock())
            read.lock();
        m_readEnded = true;
        throw;
    }
}

bool CLinePipeline::ReadOrThrow(CLineBlock& block, std::uint64_t& sequence,
                                std::unique_lock<std::mutex>& read) {
    sequence = m_nextRead++;
    CLogRange range;
    if (m_ranged && m_file.NextRange(range)) {
        // The copy from the file, the most costly part of reading, is done
        // by every reader at once.
        read.unlock();
        std::error_code error;
        if (m_file.ReadRange(range, block.m_text, error))
            return true;
        // Blocks after this one may be read already; none is handed out.
        read.lock();
        m_file.FailRange(range, error);
        m_readEnded = true;
        return false;
    }
    if (!m_file.ReadBlock(block.m_text)) {
        m_readEnded = true;
        return false;
    }
    if (m_threaded && IsLong(block)) {
        std::lock_guard state(m_mutex);
        ++m_longBlocks;
    }
    return true;
}

void CLinePipeline::Deliver(std::unique_ptr<CLineBlock> block, std::uint64_t sequence, bool read) {
    if (read) {
        m_decoded[sequence % m_decoded.size()] = std::move(block);
    } else {
        m_free.push_back(std::move(block));
        m_endSequence = std::min(m_endSequence, sequence);
    }
    m_events.fetch_add(1, std::memory_order_relaxed);
    if (!read || sequence == m_nextOut)
        m_blockReady.notify_one();
}

template <class Ready>
bool CLinePipeline::Await(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp,
                          Ready ready, Wait how) {
    // Waking a thread that sleeps takes longer than most waits here last:
    // watch for the next event a while first.
    if (how == Wait::Spin) {
        const auto start = std::chrono::steady_clock::now();
        bool late = false;
        while (!late && !ready()) {
            const std::uint64_t events = m_events.load(std::memory_order_relaxed);
            lock.unlock();
            for (unsigned i = 1; m_events.load(std::memory_order_relaxed) == events; ++i) {
                CpuRelax();
                if (i % 64 != 0)
                    continue;
                const auto waited = std::chrono::steady_clock::now() - start;
                if (waited >= kReaderSpin) {
                    late = true;
                    break;
                }
                if (waited >= kReaderPoll)
                    std::this_thread::sleep_for(kReaderNap);
            }
            lock.lock();
        }
    }
    for (int round = 0; (how == Wait::Watch || how == Wait::Run) && round < kSpinRounds && !ready();
         ++round) {
        const std::uint64_t events = m_events.load(std::memory_order_relaxed);
        lock.unlock();
        for (int i = 0; i < kSpinsPerRound && m_events.load(std::memory_order_relaxed) == events;
             ++i)
            CpuRelax();
        lock.lock();
    }
    if (how != Wait::Run || !m_keepGoing) {
        wakeUp.wait(lock, ready);
        return true;
    }
    while (!wakeUp.wait_for(lock, kWaitSlice, ready)) {
        lock.unlock();
        const bool keepGoing = m_keepGoing();
        lock.lock();
        if (!keepGoing)
            return ready();
    }
    return true;
}

std::unique_ptr<CLineBlock> CLinePipeline::TakeFree(unsigned reader, bool& returned) {
    std::unique_lock lock(m_mutex);
    auto* mine = m_work ? &m_returned[reader] : nullptr;
    auto* own = m_work ? &m_ownFree[reader] : nullptr;
    const auto readEnded = [this] { return m_endSequence != UINT64_MAX; };
    // Once reading ended, or the run has given back every block, a reader
    // with work only takes its own blocks back.
    const auto ready = [&] {
        if (m_stopping || (mine && !mine->empty()))
            return true;
        if (mine && (readEnded() || m_finishing))
            return m_finishing;
        return !m_free.empty() || (own && !own->empty());
    };
    if (m_work)
        Await(lock, m_readerWake[reader], ready, m_readersSpin ? Wait::Spin : Wait::Sleep);
    else
        Await(lock, m_blockFree, ready);
    if (m_stopping)
        return nullptr;
    returned = mine && !mine->empty();
    if (!returned && mine && m_finishing)
        return nullptr;
    std::vector<std::unique_ptr<CLineBlock>>& from = returned               ? *mine
                                                     : own && !own->empty() ? *own
                                                                            : m_free;
    auto block = std::move(from.back());
    from.pop_back();
    return block;
}

void CLinePipeline::Work(unsigned reader) {
    CDateFilter filter = m_filter; // it remembers its last day
    for (;;) {
        bool returned = false;
        auto block = TakeFree(reader, returned);
        if (!block)
            return;
        if (returned) {
            m_work->Returned(*block, reader);
            Free(std::move(block), false, reader);
            continue;
        }
        std::uint64_t sequence = UINT64_MAX;
        const bool read = ReadNext(*block, sequence);
        if (read) {
            block->Decode(filter, m_times);
            block->m_reader = reader;
            if (m_work)
                m_work->Decoded(*block, reader);
        }
        std::lock_guard lock(m_mutex);
        Deliver(std::move(block), sequence, read);
        if (!read && !m_work)
            return;
    }
}

void CLinePipeline::WorkOrFail(unsigned reader) noexcept {
    try {
        Work(reader);
    } catch (...) {
        // The run's thread rethrows it; every other thread stops.
        {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_stopping = true;
        }
        m_halt.store(true, std::memory_order_relaxed);
        WakeAllFree();
        m_blockReady.notify_all();
    }
}

void CLinePipeline::ThrowIfFailed() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool CLinePipeline::ReadInstead(std::unique_lock<std::mutex>& lock) {
    // Reading cannot wait: for the read lock, which a reader holds while it
    // takes its range or reads a block, for long blocks to come back, or for
    // a free block.
    std::unique_lock read(m_readMutex, std::try_to_lock);
    auto& own = m_ownFree[m_runReader];
    if (!read.owns_lock() || m_readEnded || m_stopping || (m_free.empty() && own.empty()) ||
        m_longBlocks >= kMostLongBlocks)
        return false;
    auto& from = own.empty() ? m_free : own;
    auto block = std::move(from.back());
    from.pop_back();
    lock.unlock();
    std::uint64_t sequence = 0;
    const bool got = ReadLocked(*block, sequence, read);
    if (read.owns_lock())
        read.unlock();
    if (got) {
        block->Decode(m_runFilter, m_times);
        block->m_reader = m_runReader;
        if (m_work)
            m_work->Decoded(*block, m_runReader);
    }
    lock.lock();
    Deliver(std::move(block), sequence, got);
    return true;
}

std::unique_ptr<CLineBlock> CLinePipeline::Next() {
    if (!m_threaded) {
        bool returned = false;
        auto block = TakeFree(0, returned);
        std::uint64_t sequence = 0;
        if (block && ReadNext(*block, sequence)) {
            block->Decode(m_filter, m_times);
            return block;
        }
        Recycle(std::move(block));
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    auto& slot = m_decoded[m_nextOut % m_decoded.size()];
    const auto ready = [&] { return slot || m_nextOut >= m_endSequence || m_stopping; };
    // Where the readers cannot keep up (few processors), the run takes a
    // share of their work instead of waiting.
    while (m_runReads && !ready() && ReadInstead(lock)) {
    }
    const bool got = Await(lock, m_blockReady, ready, Wait::Run);
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (!got || !slot)
        return nullptr;
    ++m_nextOut;
    return std::move(slot);
}

bool CLinePipeline::GiveBack(std::unique_ptr<CLineBlock>& block) {
    if (!m_work)
        return false;
    if (block->m_reader == m_runReader) {
        // The run read it: its work is the run's.
        m_work->Returned(*block, m_runReader);
        Free(std::move(block), true, m_runReader);
        return true;
    }
    bool wasLong = false;
    unsigned reader = 0;
    {
        std::lock_guard lock(m_mutex);
        // A long block no longer holds reading up: its reader may be the one
        // that waits for it to come back.
        wasLong = IsLong(*block);
        if (wasLong)
            --m_longBlocks;
        reader = block->m_reader;
        m_returned[reader].push_back(std::move(block));
        m_events.fetch_add(1, std::memory_order_relaxed);
    }
    // Its reader, which most likely still watches for it and needs no
    // wake-up; a read may wait for a long block.
    m_readerWake[reader].notify_one();
    if (wasLong)
        m_blockFree.notify_all();
    return true;
}

void CLinePipeline::Finish() {
    if (m_work) {
        {
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        WakeAllFree();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }
    Stop();
    ThrowIfFailed();
}

void CLinePipeline::Recycle(std::unique_ptr<CLineBlock> block) {
    if (!block)
        return;
    // Its reader's work on it comes first.
    if (!GiveBack(block))
        Free(std::move(block), true, kNoReader);
}

void CLinePipeline::Free(std::unique_ptr<CLineBlock> block, bool holdsReading, unsigned reader) {
    const bool wasLong = IsLong(*block);
    if (wasLong) {
        // Long text is not kept for the next block, which is of usual size.
        std::vector<char>().swap(block->m_text.storage);
        std::vector<std::uint64_t>().swap(block->m_text.ends);
    }
    std::lock_guard lock(m_mutex);
    // A reader reads into its own blocks again: their memory is in its
    // processor's cache, where another processor's copy into it would first
    // have to take it over.
    (reader == kNoReader || wasLong ? m_free : m_ownFree[reader]).push_back(std::move(block));
    m_events.fetch_add(1, std::memory_order_relaxed);
    if (wasLong && m_threaded && holdsReading)
        --m_longBlocks;
    // A read may wait for a long block, and readers with work for the free
    // list, besides the threads that take blocks. With work, a block that is
    // not long goes to the free blocks of the thread that frees it (a reader
    // frees those the run gave back to it), which waits for none.
    if (wasLong && m_threaded)
        WakeAllFree();
    else if (!m_work)
        m_blockFree.notify_one();
}

void CLinePipeline::WakeAllFree() {
    m_blockFree.notify_all();
    for (std::condition_variable& wakeUp : m_readerWake)
        wakeUp.notify_all();
}

void CLinePipeline::Stop() {
    // A read that waits for data gives up, so that the read lock comes free.
    m_halt.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    WakeAllFree();
    {
        std::lock_guard lock(m_readMutex);
        m_readEnded = true;
    }
    m_blockReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_file.SetKeepGoing({});
}

} // namespace orvelle
