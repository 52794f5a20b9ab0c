// A bare pipeline over the server log, written without any of the project's code: the least
// that an exact analysis of the log must do, in stages that are switched on one after another,
// so that each stage's time can be set beside `wc -l` and beside orvelle-cli on the same file.
//
//   orvelle-bare-pipeline [--stage a|b|c|d] [--threads N] LOG
//
//   a  readers copy the file in 512 KiB ranges (pread) into buffers of their own and count the
//      line ends (a vector loop);
//   b  and mark the line ends in a bitmap, find the fixed fields of every line (date,
//      connection number, kind of line, the address of a connection line, the bytes of a
//      transfer as an integer, the login kind of the line after a connection line) and write a
//      record of 16 bytes for every line that can matter;
//   c  and the run's thread takes the blocks' records in log order: connection numbers in an
//      array by number (opened, looked up, freed), the site of each connection, the sums of
//      bytes per site, the line after a connection line consumed (the look-ahead);
//   d  as c, and the readers hash the name of every download and count it in a flat table of
//      their own.
//
// N readers (default 3; 0: the run's thread reads and decodes each block itself). Stages a, b
// and d's naming run without an order; c and d hand block k to the run from reader k mod N.
// It prints what it counted, so that a run can be checked against orvelle-cli's report.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define BARE_AVX2 1
#else
#define BARE_AVX2 0
#endif

namespace {

constexpr std::size_t kBlock = 512 * 1024;
constexpr std::size_t kTail = 8 * 1024;
constexpr int kSlots = 4;

enum Kind : std::uint8_t { kOther = 0, kConnect = 1, kClose = 2, kSent = 3, kReceived = 4 };
enum Flag : std::uint8_t { kAnonymous = 1, kNotWhole = 2 };

// kind, flags, day, connection number, bytes (or a connection line's address)
struct Record {
    std::uint8_t kind;
    std::uint8_t flags;
    std::uint16_t day;
    std::uint32_t connection;
    std::uint64_t value;
};
static_assert(sizeof(Record) == 16);

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "orvelle-bare-pipeline: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

#if BARE_AVX2
bool HasAvx2() {
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) std::uint64_t CountEndsAvx2(const char* p, std::size_t n) {
    std::uint64_t count = 0;
    std::size_t i = 0;
    const __m256i nl = _mm256_set1_epi8('\n');
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const auto ma = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl)));
        const auto mb = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl)));
        count += static_cast<std::uint64_t>(__builtin_popcountll(ma | (std::uint64_t{mb} << 32)));
    }
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

#endif

std::uint64_t CountEnds(const char* p, std::size_t n) {
#if BARE_AVX2
    if (HasAvx2())
        return CountEndsAvx2(p, n);
#endif
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

// Bit i of words[i / 64] is set when p[i] is a line end.
#if BARE_AVX2
__attribute__((target("avx2"))) void MarkEndsAvx2(const char* p, std::size_t n,
                                                  std::uint64_t* words) {
    const __m256i nl = _mm256_set1_epi8('\n');
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const auto ma = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl)));
        const auto mb = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl)));
        words[i / 64] = ma | (std::uint64_t{mb} << 32);
    }
    if (i < n) {
        std::uint64_t w = 0;
        for (std::size_t j = i; j < n; ++j)
            w |= std::uint64_t{p[j] == '\n'} << (j - i);
        words[i / 64] = w;
    }
}

#endif

void MarkEnds(const char* p, std::size_t n, std::uint64_t* words) {
#if BARE_AVX2
    if (HasAvx2())
        return MarkEndsAvx2(p, n, words);
#endif
    for (std::size_t w = 0; w * 64 < n; ++w) {
        std::uint64_t bits = 0;
        for (std::size_t j = w * 64; j < n && j < w * 64 + 64; ++j)
            bits |= std::uint64_t{p[j] == '\n'} << (j - w * 64);
        words[w] = bits;
    }
}

std::uint64_t Load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Up to eight characters as Load8 reads them, the missing ones zero.
constexpr std::uint64_t Text8(std::string_view s) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < s.size() && i < 8; ++i)
        w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    return w;
}

// The top bit of each byte of w that is not an ASCII digit.
std::uint64_t NonDigits(std::uint64_t w) {
    const std::uint64_t high = (w & 0xf0f0f0f0f0f0f0f0ull) ^ 0x3030303030303030ull;
    const std::uint64_t low =
        ((w & 0x0f0f0f0f0f0f0f0full) + 0x0606060606060606ull) & 0xf0f0f0f0f0f0f0f0ull;
    std::uint64_t m = high | low;
    m = (m | (m >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return (m + 0x7f7f7f7f7f7f7f7full) & 0x8080808080808080ull;
}

bool AllDigits(std::uint64_t w) {
    return ((w & 0xf0f0f0f0f0f0f0f0ull) |
            (((w + 0x0606060606060606ull) & 0xf0f0f0f0f0f0f0f0ull) >> 4)) == 0x3333333333333333ull;
}

// Eight ASCII digits, the first in the lowest byte.
std::uint64_t EightDigits(std::uint64_t w) {
    w = (w & 0x0f0f0f0f0f0f0f0full) * 2561 >> 8;
    w = (w & 0x00ff00ff00ff00ffull) * 6553601 >> 16;
    return (w & 0x0000ffff0000ffffull) * 42949672960001ull >> 32;
}

// A flat table of names: hash, then the name compared with the one stored.
class NameTable {
public:
    NameTable() : slots_(1u << 15) {}
    void Count(const char* name, std::size_t length) {
        const std::uint32_t h = Hash(name, length);
        std::size_t i = h & (slots_.size() - 1);
        for (;;) {
            Slot& s = slots_[i];
            if (s.count == 0) {
                s = {h, static_cast<std::uint32_t>(arena_.size()),
                     static_cast<std::uint32_t>(length), 1};
                arena_.append(name, length);
                if (++used_ * 2 > slots_.size())
                    Grow();
                return;
            }
            if (s.hash == h && s.length == length &&
                std::memcmp(arena_.data() + s.offset, name, length) == 0) {
                ++s.count;
                return;
            }
            i = (i + 1) & (slots_.size() - 1);
        }
    }
    std::size_t Size() const { return used_; }

private:
    struct Slot {
        std::uint32_t hash = 0, offset = 0, length = 0, count = 0; // 16 bytes
    };
    static std::uint32_t Hash(const char* p, std::size_t n) {
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        // the bytes after a name are part of its line: read whole and masked
        const std::uint64_t w =
            i == n ? 0 : Load8(p + i) & (~std::uint64_t{0} >> (8 * (8 - (n - i))));
        h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.count == 0)
                continue;
            std::size_t i = s.hash & (slots_.size() - 1);
            while (slots_[i].count != 0)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::string arena_;
    std::size_t used_ = 0;
};

struct Options {
    char stage = 'c';
    int threads = 3;
    const char* path = nullptr;
};

// One block: its text (from the byte before its start, with a tail reaching past its end) and
// the records of the lines that start in it.
struct Block {
    std::vector<char> text;
    std::vector<std::uint64_t> ends;
    std::vector<Record> records;
    std::size_t used = 0;
    std::atomic<std::uint32_t> full{0};
};

std::uint16_t Day(const char* d) { // "08Jul97": not a calendar, only its fields read
    const unsigned day = static_cast<unsigned>((d[0] - '0') * 10 + (d[1] - '0'));
    const unsigned month = (static_cast<unsigned>(d[2]) * 7 + static_cast<unsigned>(d[3]) * 3 +
                            static_cast<unsigned>(d[4])) &
                           63;
    const unsigned year = static_cast<unsigned>((d[5] - '0') * 10 + (d[6] - '0'));
    return static_cast<std::uint16_t>((year * 64 + month) * 32 + day);
}

bool Anonymous(const char* p, std::size_t n) {
    const std::string_view line(p, n);
    return line.find("IP") != std::string_view::npos ||
           line.find("ANONYMOUS") != std::string_view::npos;
}

class Reader {
public:
    Reader(int fd, std::uint64_t size, char stage) : fd_(fd), size_(size), stage_(stage) {}

    // Copies block k into b and decodes the lines that start in it.
    void Read(std::uint64_t k, Block& b) {
        const std::uint64_t start = k * kBlock;
        const std::uint64_t end = std::min<std::uint64_t>(start + kBlock, size_);
        if (stage_ == 'a') {
            const std::size_t n = Copy(b, start, end - start);
            lines_ += CountEnds(b.text.data(), n);
            return;
        }
        const std::uint64_t from = start == 0 ? 0 : start - 1;
        std::size_t tail = kTail;
        for (;;) {
            const std::uint64_t want = std::min<std::uint64_t>(end + tail, size_) - from;
            const std::size_t n = Copy(b, from, want);
            if (Decode(b, n, end - from, from + n == size_, start == 0))
                return;
            tail *= 4; // the block's last line reaches past the tail
        }
    }

    std::uint64_t lines_ = 0, records_ = 0;
    NameTable names_;

private:
    std::size_t Copy(Block& b, std::uint64_t from, std::uint64_t length) {
        if (b.text.size() < length + 64)
            b.text.resize(length + 64);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got =
                pread(fd_, b.text.data() + done, length - done, static_cast<off_t>(from + done));
            if (got < 0)
                Fail("read");
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // Decodes the lines that start before own; false when the last of them has no end in n.
    bool Decode(Block& b, std::size_t n, std::size_t own, bool atEof, bool first) {
        const std::size_t words = (n + 63) / 64;
        if (b.ends.size() < words)
            b.ends.resize(words);
        MarkEnds(b.text.data(), n, b.ends.data());
        const std::size_t capacity = own / 16 + 4;
        if (b.records.size() < capacity)
            b.records.resize(capacity);
        const char* text = b.text.data();
        Record* out = b.records.data();
        std::size_t used = 0, lines = 0;
        bool afterConnect = true; // the block's first line is passed on for the look-ahead
        std::size_t lineStart = 0;
        bool started = first;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t bits = b.ends[w];
            while (bits != 0) {
                const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                if (!started) { // the end of the line that the block before owns
                    started = true;
                    lineStart = at + 1;
                    continue;
                }
                if (lineStart >= own)
                    goto done;
                ++lines;
                afterConnect = Line(text + lineStart, at - lineStart, afterConnect, out, used);
                lineStart = at + 1;
            }
        }
        if (!started) { // one line across the whole copy: none starts in this block
            if (!atEof && n < own)
                return false;
            goto done;
        }
        if (lineStart < own && lineStart < n) {
            if (!atEof)
                return false;
            ++lines;
            Line(text + lineStart, n - lineStart, afterConnect, out, used);
        }
    done:
        b.used = used;
        lines_ += lines;
        records_ += used;
        return true;
    }

    // Decodes one line (without its end); true when it is a connection line.
    [[gnu::always_inline]] bool Line(const char* p, std::size_t n, bool afterConnect, Record* out,
                                     std::size_t& used) {
        if (n != 0 && p[n - 1] == '\r')
            --n;
        Record r{kOther, 0, 0, 0, 0};
        if (n >= 36 && p[0] == '[' && p[25] == '(') {
            std::size_t i = 26;
            std::uint32_t number = 0;
            std::uint64_t w;
            std::memcpy(&w, p + 26, 8);
            if (p[32] == ')' && AllDigits(w << 16 | 0x3030)) { // six digits, read at once
                number = static_cast<std::uint32_t>(EightDigits(w << 16 | 0x3030));
                i = 32;
            } else {
                while (i < n && static_cast<unsigned>(p[i] - '0') < 10)
                    number = number * 10 + static_cast<std::uint32_t>(p[i++] - '0');
            }
            if (i + 2 < n && p[i] == ')' && p[i + 1] == ' ') {
                const char* t = p + i + 2;
                const std::size_t tn = n - i - 2;
                r.connection = number;
                switch (p[1]) {
                case '5':
                    if (tn > 25 && Load8(t) == Text8("connecte") &&
                        Load8(t + 8) == Text8("d (Local") && Load8(t + 16) == Text8(" address") &&
                        t[24] == ' ') {
                        r.kind = kConnect;
                        r.value = Address(t + 25, tn - 25);
                    } else if (tn >= 7 && (Load8(t) & 0x00ffffffffffffffull) == Text8("Closing")) {
                        r.kind = kClose;
                    }
                    break;
                case '3':
                    if (tn > 10 && Load8(t) == Text8("Sent fil") && t[8] == 'e' && t[9] == ' ' &&
                        Bytes(p, n, r)) {
                        r.kind = kSent;
                        if (stage_ == 'd')
                            Name(t + 10, p + n);
                    }
                    break;
                case '4':
                    if (tn > 14 && Load8(t) == Text8("Received") &&
                        (Load8(t + 8) & 0xffffffffffffull) == Text8(" file ") && Bytes(p, n, r))
                        r.kind = kReceived;
                    break;
                default:
                    break;
                }
                if (r.kind != kOther)
                    r.day = Day(p + 8);
            }
        }
        if (afterConnect && Anonymous(p, n))
            r.flags |= kAnonymous;
        if (r.kind != kOther || afterConnect)
            out[used++] = r;
        return r.kind == kConnect;
    }

    static std::uint64_t Address(const char* p,
                                 std::size_t n) { // a dotted quad, or a hash of the text
        std::uint64_t address = 0, part = 0;
        std::size_t i = 0;
        for (; i < n && p[i] != ')'; ++i) {
            if (p[i] == '.') {
                address = address << 8 | part;
                part = 0;
            } else {
                part = part * 10 + static_cast<std::uint64_t>(p[i] - '0');
            }
        }
        return address << 8 | part;
    }

    // "... - 52217 bytes)" at the line's end.
    [[gnu::always_inline]] static bool Bytes(const char* p, std::size_t n, Record& r) {
        if (n < 16 || (Load8(p + n - 8) >> 8) != Text8(" bytes)"))
            return false;
        std::size_t i = n - 7;
        std::uint64_t value = 0, scale = 1;
        if (i >= 8) { // up to seven digits after a blank, read at once
            std::uint64_t w;
            std::memcpy(&w, p + i - 8, 8);
            const std::uint64_t other = NonDigits(w);
            if (other != 0) {
                const int last =
                    (63 - __builtin_clzll(other)) / 8; // the last byte that is no digit
                if (last < 7 && ((w >> (8 * last)) & 0xff) == ' ') {
                    const std::uint64_t low = (std::uint64_t{1} << (8 * (last + 1))) - 1;
                    r.value = EightDigits((w & ~low) | (0x3030303030303030ull & low));
                    return true;
                }
            }
        }
        while (i > 0 && static_cast<unsigned>(p[i - 1] - '0') < 10) {
            value += scale * static_cast<std::uint64_t>(p[--i] - '0');
            scale *= 10;
        }
        if (i == 0 || p[i - 1] != ' ')
            r.flags |= kNotWhole; // 1.5e3: counted in order by its text
        r.value = value;
        return true;
    }

    void Name(const char* name, const char* lineEnd) { // "NAME successfully (..."
        const void* open = memrchr(name, '(', static_cast<std::size_t>(lineEnd - name));
        if (open == nullptr)
            return;
        const char* end = static_cast<const char*>(open);
        if (end - name < 14)
            return;
        names_.Count(name, static_cast<std::size_t>(end - name - 14));
    }

    int fd_;
    std::uint64_t size_;
    char stage_;
};

// The in-order part: connections by number, their sites, the look-ahead, the sums per site.
class Spine {
public:
    Spine() : open_(static_cast<std::int32_t*>(std::calloc(kDirect, sizeof(std::int32_t)))) {
        if (open_ == nullptr)
            Fail("memory");
    }
    ~Spine() { std::free(open_); }
    Spine(const Spine&) = delete;
    Spine& operator=(const Spine&) = delete;

    void Take(const Record* r, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Record& x = r[i];
            if (pending_ >=
                0) { // the line after a connection line tells its visitor: anonymous, or
                // closing at once, else named
                const bool anonymous = (x.flags & kAnonymous) != 0 || x.kind == kClose;
                ++sites_[static_cast<std::size_t>(pending_)].visitors[anonymous];
                pending_ = -1;
                if (x.kind != kClose)
                    continue; // consumed
            }
            switch (x.kind) {
            case kConnect: {
                const std::int32_t site = SiteOf(x.value);
                Open(x.connection) = site + 1;
                pending_ = site;
                break;
            }
            case kClose:
                Open(x.connection) = 0;
                break;
            case kSent:
            case kReceived: {
                const std::int32_t site = Open(x.connection);
                if (site != 0) {
                    SiteSums& s = sites_[static_cast<std::size_t>(site - 1)];
                    if (x.flags & kNotWhole)
                        ++s.notWhole;
                    s.bytes[x.kind - kSent] += x.value;
                    ++s.transfers[x.kind - kSent];
                }
                break;
            }
            default:
                break;
            }
        }
    }

    void Print() const {
        for (const SiteSums& s : sites_)
            std::printf("site %llu.%llu.%llu.%llu: sent %llu bytes in %llu, received %llu bytes in "
                        "%llu, visitors %llu named %llu anonymous\n",
                        static_cast<unsigned long long>(s.address >> 24 & 255),
                        static_cast<unsigned long long>(s.address >> 16 & 255),
                        static_cast<unsigned long long>(s.address >> 8 & 255),
                        static_cast<unsigned long long>(s.address & 255),
                        static_cast<unsigned long long>(s.bytes[0]),
                        static_cast<unsigned long long>(s.transfers[0]),
                        static_cast<unsigned long long>(s.bytes[1]),
                        static_cast<unsigned long long>(s.transfers[1]),
                        static_cast<unsigned long long>(s.visitors[0]),
                        static_cast<unsigned long long>(s.visitors[1]));
    }

private:
    static constexpr std::size_t kDirect = 1u << 22;
    struct SiteSums {
        std::uint64_t address = 0;
        std::uint64_t bytes[2] = {0, 0}, transfers[2] = {0, 0}, visitors[2] = {0, 0}, notWhole = 0;
    };
    std::int32_t& Open(std::uint32_t number) {
        if (number < kDirect)
            return open_[number];
        return far_[number];
    }
    std::int32_t SiteOf(std::uint64_t address) {
        for (std::size_t i = 0; i < sites_.size(); ++i)
            if (sites_[i].address == address)
                return static_cast<std::int32_t>(i);
        sites_.push_back(SiteSums{});
        sites_.back().address = address;
        return static_cast<std::int32_t>(sites_.size() - 1);
    }
    std::int32_t* open_; // calloc: pages of zeros, mapped as they are touched
    std::unordered_map<std::uint32_t, std::int32_t> far_;
    std::vector<SiteSums> sites_;
    std::int32_t pending_ = -1;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--stage" && i + 1 < argc) {
            o.stage = argv[++i][0];
        } else if (a == "--threads" && i + 1 < argc) {
            o.threads = std::atoi(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && o.path == nullptr) {
            o.path = argv[i];
        } else {
            o.path = nullptr;
            break;
        }
    }
    if (o.path == nullptr || o.stage < 'a' || o.stage > 'd' || o.threads < 0 || o.threads > 64) {
        std::fprintf(stderr, "usage: orvelle-bare-pipeline [--stage a|b|c|d] [--threads N] LOG\n");
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const int fd = open(o.path, O_RDONLY);
    if (fd < 0)
        Fail(o.path);
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0)
        Fail(o.path);
    const std::uint64_t blocks = (static_cast<std::uint64_t>(size) + kBlock - 1) / kBlock;
    const int readers = o.threads == 0 ? 1 : o.threads;
    std::vector<std::unique_ptr<Reader>> reader;
    for (int i = 0; i < readers; ++i)
        reader.push_back(std::make_unique<Reader>(fd, static_cast<std::uint64_t>(size), o.stage));
    Spine spine;
    const bool ordered = o.stage >= 'c';

    if (o.threads == 0) { // the run's thread does all
        Block b;
        for (std::uint64_t k = 0; k < blocks; ++k) {
            reader[0]->Read(k, b);
            if (ordered)
                spine.Take(b.records.data(), b.used);
        }
    } else if (!ordered) { // readers take blocks as they come
        std::atomic<std::uint64_t> next{0};
        std::vector<std::thread> pool;
        for (int i = 0; i < readers; ++i)
            pool.emplace_back([&, i] {
                Block b;
                for (std::uint64_t k; (k = next.fetch_add(1)) < blocks;)
                    reader[static_cast<std::size_t>(i)]->Read(k, b);
            });
        for (auto& t : pool)
            t.join();
    } else { // block k from reader k mod N, handed to the run's thread in order
        const auto n = static_cast<std::uint64_t>(readers);
        std::vector<std::unique_ptr<Block[]>> slots;
        for (int i = 0; i < readers; ++i)
            slots.push_back(std::make_unique<Block[]>(kSlots));
        std::vector<std::thread> pool;
        for (int i = 0; i < readers; ++i)
            pool.emplace_back([&, i] {
                const auto self = static_cast<std::uint64_t>(i);
                for (std::uint64_t k = self, turn = 0; k < blocks; k += n, ++turn) {
                    Block& b = slots[static_cast<std::size_t>(i)][turn % kSlots];
                    b.full.wait(1, std::memory_order_acquire);
                    reader[static_cast<std::size_t>(i)]->Read(k, b);
                    b.full.store(1, std::memory_order_release);
                    b.full.notify_one();
                }
            });
        for (std::uint64_t k = 0; k < blocks; ++k) {
            Block& b = slots[k % n][(k / n) % kSlots];
            b.full.wait(0, std::memory_order_acquire);
            spine.Take(b.records.data(), b.used);
            b.full.store(0, std::memory_order_release);
            b.full.notify_one();
        }
        for (auto& t : pool)
            t.join();
    }

    std::uint64_t lines = 0, records = 0, names = 0;
    for (const auto& r : reader) {
        lines += r->lines_;
        records += r->records_;
        names += r->names_.Size();
    }
    std::printf("lines %llu, records %llu", static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(records));
    if (o.stage == 'd')
        std::printf(", distinct names (summed over readers) %llu",
                    static_cast<unsigned long long>(names));
    std::printf("\n");
    if (ordered)
        spine.Print();
    close(fd);
    return 0;
}
