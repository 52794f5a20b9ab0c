#include "run/LinePipeline.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>

namespace orvelle {

namespace {
// Blocks in use at once: those being decoded and waiting, besides the two
// that the run may hold (its current one and the one before).
constexpr unsigned kBlocksPerThread = 3;
constexpr unsigned kBlocksOfTheRun = 3;
// Reading and decoding overtake the run with few threads; more only cost
// memory.
constexpr unsigned kMostThreads = 3;
// How long the run watches for a block before it sleeps: rounds of pauses.
constexpr int kSpinRounds = 8;
constexpr int kSpinsPerRound = 1000;

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

static_assert(sizeof(CLineRecord) == 32);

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

void CLineBlock::Decode(CDateFilter& filter) {
    m_lineEnds.clear();
    m_records.clear();
    const char* text = m_text.storage.data() + m_text.begin;
    const std::size_t length = m_text.end - m_text.begin;

    std::size_t start = 0;
    bool afterConnection = false;
    const auto take = [&](std::size_t end, std::size_t next) {
        const std::string_view line(text + start, end - start);
        if (afterConnection) {
            m_records.back().nextInBlock = true;
            m_records.back().nextLogin = GetLoginKind(line);
            afterConnection = false;
        }
        const auto index = static_cast<std::uint32_t>(m_lineEnds.size());
        m_lineEnds.push_back(static_cast<std::uint32_t>(next));
        start = next;
        if (!filter.Contains(line)) {
            CLineRecord& record = m_records.emplace_back();
            record.line = index;
            record.outside = true;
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
            afterConnection = facts.kind == LineKind::Connection;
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

CLinePipeline::CLinePipeline(CLogFile& file, const CDateFilter& filter, unsigned threads)
    : m_file(file), m_filter(filter) {
    const unsigned blocks = threads * kBlocksPerThread + kBlocksOfTheRun;
    for (unsigned i = 0; i < blocks; ++i)
        m_free.push_back(std::make_unique<CLineBlock>());
    m_decoded.resize(blocks);
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

unsigned CLinePipeline::DefaultThreads() noexcept {
    // Two processors are often the two hardware threads of one core, where
    // a reader thread only takes time from the run (measured: 10 % slower
    // than reading on the run's thread).
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 2 ? std::min(processors - 1, kMostThreads) : 0;
}

bool CLinePipeline::ReadNext(CLineBlock& block, std::uint64_t& sequence) {
    std::lock_guard lock(m_readMutex);
    if (m_readEnded)
        return false;
    sequence = m_nextRead++;
    if (!m_file.ReadBlock(block.m_text)) {
        m_readEnded = true;
        return false;
    }
    return true;
}

template <class Ready>
void CLinePipeline::Await(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp,
                          Ready ready) {
    // Waking a thread that sleeps takes longer than most waits here last:
    // watch for the next event a while first.
    for (int round = 0; round < kSpinRounds && !ready(); ++round) {
        const std::uint64_t events = m_events.load(std::memory_order_relaxed);
        lock.unlock();
        for (int i = 0; i < kSpinsPerRound && m_events.load(std::memory_order_relaxed) == events;
             ++i)
            CpuRelax();
        lock.lock();
    }
    wakeUp.wait(lock, ready);
}

std::unique_ptr<CLineBlock> CLinePipeline::TakeFree() {
    std::unique_lock lock(m_mutex);
    Await(lock, m_blockFree, [this] { return m_stopping || !m_free.empty(); });
    if (m_stopping)
        return nullptr;
    auto block = std::move(m_free.back());
    m_free.pop_back();
    return block;
}

void CLinePipeline::Work() {
    CDateFilter filter = m_filter; // it remembers its last day
    for (;;) {
        auto block = TakeFree();
        if (!block)
            return;
        std::uint64_t sequence = UINT64_MAX;
        const bool read = ReadNext(*block, sequence);
        if (read)
            block->Decode(filter);
        std::lock_guard lock(m_mutex);
        if (!read) {
            m_free.push_back(std::move(block));
            m_endSequence = std::min(m_endSequence, sequence);
            m_events.fetch_add(1, std::memory_order_relaxed);
            m_blockReady.notify_one();
            return;
        }
        m_decoded[sequence % m_decoded.size()] = std::move(block);
        m_events.fetch_add(1, std::memory_order_relaxed);
        if (sequence == m_nextOut)
            m_blockReady.notify_one();
    }
}

std::unique_ptr<CLineBlock> CLinePipeline::Next() {
    if (m_threads.empty()) {
        auto block = TakeFree();
        std::uint64_t sequence = 0;
        if (block && ReadNext(*block, sequence)) {
            block->Decode(m_filter);
            return block;
        }
        Recycle(std::move(block));
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    auto& slot = m_decoded[m_nextOut % m_decoded.size()];
    Await(lock, m_blockReady, [&] { return slot || m_nextOut >= m_endSequence || m_stopping; });
    if (!slot)
        return nullptr;
    ++m_nextOut;
    return std::move(slot);
}

void CLinePipeline::Recycle(std::unique_ptr<CLineBlock> block) {
    if (!block)
        return;
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(block));
    m_events.fetch_add(1, std::memory_order_relaxed);
    m_blockFree.notify_one();
}

void CLinePipeline::Stop() {
    {
        std::lock_guard lock(m_readMutex);
        m_readEnded = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_blockFree.notify_all();
    m_blockReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

} // namespace orvelle
