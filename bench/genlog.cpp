// orvelle-genlog: writes a synthetic FTP server log in the format that Orvelle reads.
//
// The log is a simulation of many clients on several sites (local addresses of the server).
// Every client connects, logs in (anonymously or as a named user, now and then not at all),
// changes directories, lists them, downloads and uploads files and finally disconnects;
// the lines of all open connections are interleaved, and the clock runs over a given number of
// days. The output depends only on the options: all randomness comes from a small integer
// generator seeded with --seed, and no floating-point or library distribution is involved, so
// the same command writes the same bytes on every machine.
//
// A connection as it appears in the log (other connections' lines come in between):
//
//   [5] Tue 08Jul97 10:15:32 (000017) connected (Local address 192.168.0.10)
//   [1] Tue 08Jul97 10:15:33 (000017) Anonymous login from IP 204.71.200.3
//   [3] Tue 08Jul97 10:16:02 (000017) Sent file /pub/readme.txt successfully (2 sec - 20480 bytes)
//   [5] Tue 08Jul97 10:20:00 (000017) Closing connection
//
// Readers classify a visitor by the line right after the connection line: a line containing
// "IP" or "ANONYMOUS" is an anonymous login, one containing "Closing" a client that left at once,
// anything else a named user. The generator usually writes the login line right after the
// connection line but sometimes lets lines of other connections come first, and it keeps the
// phrases out of the texts where they would change the meaning (named logins are lower case).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Random numbers: splitmix64, small, fast and identical everywhere.

class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_state(seed) {}

    // The state steps by an odd constant, so it passes through all 2^64 values before repeating;
    // the shifts and multiplications then mix it into the output. Unsigned arithmetic wraps by
    // definition, which these steps depend on. Each call moves the state on, so adding, dropping
    // or reordering a draw anywhere changes all output that follows from this generator.
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number in [0, n); n must be below 2^32.
    uint32_t Below(uint64_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }

    // A number in [lo, hi].
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(uint64_t(hi) - lo + 1); }

    // True with a probability of perMille / 1000.
    bool Chance(uint32_t perMille) { return Below(1000) < perMille; }

    // The element count comes from the array type, so a word list can grow without a change here,
    // though a new length shifts which words the same seed picks. Takes exactly one draw.
    template <typename T, size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
    uint64_t m_state;
};

// ---------------------------------------------------------------------------------------------
// Calendar.

// Days since 1 January 1970 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day) {
    // January and February count as months of the year before, so the leap day becomes the last
    // day of the shifted year and no month needs a leap-year case.
    year -= month <= 2;
    // Division in C++ rounds toward zero; taking off 399 first makes it round down for negative
    // years, so that yoe stays in 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Months are numbered from March = 0, and (153 * m + 2) / 5 is the number of days before month
    // m. For 7 July, m is 4: 614 / 5 = 122, plus 6 gives day 128 of the shifted year.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the distance from 1 March of year 0 to 1 January
    // 1970. For 7 July 1997: 4 * 146097 + 145129 - 719468 = 10049.
    return era * 146097 + doe - 719468;
}

// The exact inverse of DaysFromCivil; ParseDate relies on the round trip to detect dates that do
// not exist.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365: one per 1460 days, less one per century,
    // plus the one at the end of the 400 years. Without this the last days of a leap year would
    // fall into the next one.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // The shifted year began in March, so January and February belong to the following calendar
    // year.
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Indexed by the day number modulo 7. Day 10049 (7 July 1997) leaves 4, which is "Mon"; the order
// must not be changed to start on a Monday or Sunday.
const char* const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"}; // from 1.1.1970
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---------------------------------------------------------------------------------------------
// Word lists for names and texts. Everything that ends up in a login line of a named user is
// lower case, so that such a line never contains "IP", "ANONYMOUS" or "Closing" by accident.

const char* const kUserNames[] = {
    "jsmith",   "mbrown",  "kwilson", "webmaster", "backup", "lchen",  "apatel",  "rgarcia",
    "dmueller", "tnguyen", "skim",    "ftpadmin",  "jdoe",   "mrossi", "pdupont", "hsato",
    "bjones",   "ewhite",  "agreen",  "cmartin",   "upload", "nolsen", "vkumar",  "fbauer"};
// Lower case like the other login names, because a failed login can be the line right after the
// connection line and must then be read as a named user.
const char* const kFailedUsers[] = {"root", "admin", "test", "guest", "oracle", "sysop"};
const char* const kMailUsers[] = {"guest",    "mozilla", "IE40user", "joe",   "anna", "mike",
                                  "netscape", "nobody",  "ftp",      "linda", "paul", "chris",
                                  "webuser",  "student", "hans",     "marie", "tom",  "info"};
const char* const kMailDomains[] = {
    "aol.com",    "compuserve.com", "netcom.com",  "uni-hamburg.de", "mit.edu",       "demon.co.uk",
    "wanadoo.fr", "example.com",    "t-online.de", "cs.utexas.edu",  "earthlink.net", "iol.it"};
const uint32_t kRemoteFirstOctets[] = {24,  38,  128, 129, 130, 131, 134, 137, 140, 141,
                                       143, 152, 155, 158, 192, 193, 194, 195, 198, 199,
                                       204, 205, 206, 207, 208, 209, 212, 213, 216};
const char* const kDirectories[] = {
    "/pub",          "/pub/linux",    "/pub/linux/kernel", "/pub/win95", "/pub/win31",
    "/pub/mac",      "/pub/docs",     "/pub/docs/rfc",     "/pub/utils", "/pub/games",
    "/pub/graphics", "/pub/music",    "/pub/gnu",          "/pub/x11",   "/pub/perl",
    "/pub/drivers",  "/pub/security", "/pub/java",         "/pub/os2",   "/pub/msdos"};
const char* const kStems[] = {
    "kernel",  "netscape", "gimp",     "emacs",    "xfree86",  "samba",       "apache",  "perl",
    "tcl",     "python",   "gcc",      "binutils", "bash",     "tar",         "gzip",    "lynx",
    "mosaic",  "eudora",   "pine",     "elm",      "trn",      "wget",        "ncftp",   "ssh",
    "pgp",     "quake",    "doom",     "tetris",   "xv",       "ghostscript", "tex",     "lesstif",
    "glibc",   "libc",     "modutils", "procps",   "sendmail", "bind",        "inn",     "squid",
    "faq",     "manual",   "howto",    "guide",    "notes",    "readme",      "changes", "patch",
    "update",  "drivers",  "fonts",    "icons",    "sounds",   "demo",        "setup",   "install",
    "toolkit", "viewer",   "player",   "editor",   "backup",   "report",      "draft",   "photo"};
const char* const kExtensions[] = {".tar.gz", ".tgz", ".zip",   ".exe", ".txt", ".html",
                                   ".gif",    ".jpg", ".ps.gz", ".pdf", ".rpm", ".lha",
                                   ".hqx",    ".mp2", ".tar.Z", ".doc"};
// DOS style names: upper case 8.3; the ".ZIP" ones do contain "IP", as real archives do.
const char* const kDosStems[] = {"PKZ",  "WINZ",  "ARJ", "LHA", "DOOM", "WOLF",  "TCP",
                                 "NDIS", "MOUSE", "VGA", "SB",  "GAME", "PATCH", "DRV"};
// ".ZIP" is listed twice to double its weight: Pick chooses entries evenly, so it comes up two
// times in seven.
const char* const kDosExtensions[] = {".ZIP", ".EXE", ".TXT", ".ARJ", ".LZH", ".DOC", ".ZIP"};
// A few Windows style names with blanks inside.
const char* const kSpacedNames[] = {"Read Me First.txt", "Price List.doc", "Meeting Notes.txt",
                                    "Setup Guide.pdf", "Release Notes.html"};
const char* const kCommands[] = {"SYST", "TYPE I", "TYPE A", "PASV",  "NOOP",
                                 "PWD",  "REST 0", "MODE S", "STRU F"};

// Site addresses: a few hand-picked ones, then a regular series.
std::string SiteAddress(uint32_t index) {
    static const char* const kFixed[] = {"192.168.0.10", "10.0.0.5", "172.16.3.20", "192.168.1.2"};
    if (index < 4) {
        return kFixed[index];
    }
    const uint32_t k = index - 4;
    return "10." + std::to_string(1 + k / 62500 % 254) + "." + std::to_string(k / 250 % 250) + "." +
           std::to_string(1 + k % 250);
}

// ---------------------------------------------------------------------------------------------
// Options.

enum class ELimit { None, Lines, Size, Connections };

// The defaults apply when no option is given. ParseOptions fills this in and settles the
// combinations; CGenerator keeps a reference and reads the values during the run, so they must be
// final before it is built.
struct COptions {
    uint64_t m_seed = 1;
    // None survives ParseOptions just in the --distinct-files mode, where the run ends once each
    // name has been sent.
    ELimit m_limit = ELimit::None;
    // Counts lines, bytes or connections, depending on m_limit.
    uint64_t m_limitValue = 0;
    uint32_t m_sites = 3;
    // Tells an explicit --sites from the default of 3, so that --distinct-files can reject the
    // first and quietly override the second.
    bool m_sitesGiven = false;
    uint32_t m_open = 50;
    uint32_t m_files = 300;
    int m_startYear = 1997;
    int m_startMonth = 7;
    int m_startDay = 7;
    uint32_t m_days = 7;
    bool m_neverClose = false;
    uint32_t m_abandon = 0;     // per mille of clients that leave without a closing line
    uint32_t m_maxOpen = 0;     // bound on the connections open at once, abandoned ones too
    uint32_t m_lateLogins = 15; // per mille of logins written after lines of other clients
    uint32_t m_distinctFiles = 0;
    std::string m_output = "-";
};

// Besides the range check of the options this sets the size of the in-use table and the point
// where numbers wrap to 0. BeginLine prints exactly six digits, so a larger value would make
// different connections look alike.
constexpr uint32_t kNumberSpace = 1000000; // connection numbers have six digits

const char kUsage[] =
    "Usage: orvelle-genlog [options]\n"
    "Writes a synthetic FTP server log (CR LF line ends); the same options give the same bytes.\n"
    "\n"
    "Length (at most one; default --lines 1000):\n"
    "  --lines N          write N lines\n"
    "  --size BYTES       write as many whole lines as fit in BYTES (suffix K, M or G: KiB..GiB)\n"
    "  --connections N    open N connections; stop where the next one would begin\n"
    "\n"
    "Content:\n"
    "  --seed N           seed of the random generator (default 1)\n"
    "  --sites N          number of sites, that is local addresses (default 3)\n"
    "  --open N           clients active at the same time, about (default 50); these are the\n"
    "                     connections open at a time, except with --never-close\n"
    "  --files N          file names per site; a few are popular, most are rare (default 300)\n"
    "  --start MM/DD/YYYY first day of the log, year 1970 to 2069 (default 07/07/1997)\n"
    "  --days N           number of days the log spans (default 7)\n"
    "  --late-logins N    per mille of logins that come only after lines of other connections,\n"
    "                     which then follow the connection line (default 15); more interleave\n"
    "                     the connections more widely\n"
    "  --abandon N        per mille of clients that go away without a closing line: their\n"
    "                     connections stay open, as after crashes and lost lines (default 0)\n"
    "  --max-open N       at most N connections open at once, abandoned ones included: before\n"
    "                     one more opens, the server closes the oldest abandoned one with an idle\n"
    "                     timeout (default: no bound but the six-digit numbers)\n"
    "\n"
    "Scale modes:\n"
    "  --never-close      no connection is ever closed (and no number used twice), so all stay\n"
    "                     open; default length --connections 1000000, the most there can be\n"
    "  --distinct-files N one site whose downloads walk through N distinct file names in turn;\n"
    "                     default length: until each name has been downloaded once\n"
    "\n"
    "  -o FILE            write to FILE instead of standard output\n"
    "  -h, --help         show this help\n";

// Accepts a whole decimal number, with one optional K, M or G when allowed. On failure value is
// left untouched, and a null text, as from an option without an argument, counts as failure.
bool ParseNumber(const char* text, uint64_t& value, bool allowSuffix) {
    // strtoull by itself would skip leading blanks and accept a sign, turning "-1" into a huge
    // number; demanding a digit first rules that out.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    // strtoull reports overflow through errno but does not clear it, so an old error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0) {
        return false;
    }
    // The suffix has to be the last character: "64K" passes, while "64KB" keeps its end pointer on
    // the K and fails the check below.
    if (allowSuffix && *end != '\0' && end[1] == '\0') {
        int shift = 0;
        switch (*end) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return false;
        }
        // The shift must not push bits out at the top. With G the largest accepted number is 2^34
        // - 1.
        if (v > (~0ull >> shift)) {
            return false;
        }
        v <<= shift;
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = v;
    return true;
}

bool ParseDate(const char* text, int& year, int& month, int& day) {
    if (text == nullptr) {
        return false;
    }
    int m = 0, d = 0, y = 0;
    char tail = 0;
    // The extra %c catches anything after the year: "07/07/1997x" converts four items instead of
    // three and is refused.
    if (std::sscanf(text, "%d/%d/%d%c", &m, &d, &y, &tail) != 3) {
        return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) {
        return false;
    }
    // Day 31 passes the range check for every month, so the date is converted to a day number and
    // back. 02/30/1997 comes back as 03/02/1997 and is therefore refused.
    int cy = 0, cm = 0, cd = 0;
    CivilFromDays(DaysFromCivil(y, m, d), cy, cm, cd);
    if (cy != y || cm != m || cd != d) {
        return false; // no such day
    }
    year = y;
    month = m;
    day = d;
    return true;
}

// Returns the exit status 2, so callers can report and leave in one statement; main uses 1 for
// failures while opening or writing the output.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "orvelle-genlog: %s\nTry 'orvelle-genlog --help'.\n", message.c_str());
    return 2;
}

// Returns -1 when the options are fine, otherwise the exit status.
int ParseOptions(int argc, char** argv, COptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t n = 0;
        // Reads the argument after the current option into n and steps over it only when it is
        // acceptable. The captured i is the loop variable, so this must be called at most once per
        // option.
        auto number = [&](bool suffix, uint64_t lo, uint64_t hi) {
            if (!ParseNumber(value, n, suffix) || n < lo || n > hi) {
                return false;
            }
            ++i;
            return true;
        };
        // A second length option is refused even when it repeats the first one, since m_limit is
        // already set. The -1 returned on success means the same as for ParseOptions.
        auto limit = [&](ELimit kind, bool suffix) {
            if (options.m_limit != ELimit::None) {
                return UsageError("give only one of --lines, --size and --connections");
            }
            if (!number(suffix, 1, ~0ull)) {
                return UsageError("bad value for " + std::string(arg));
            }
            options.m_limit = kind;
            options.m_limitValue = n;
            return -1;
        };
        // Set just by the length options, whose errors come from the lambda; the other branches
        // return their errors directly.
        int status = -1;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            // Help ends the parsing at once with success; options after it are not looked at, and
            // main leaves before opening the output.
            return 0;
        } else if (arg == "--lines") {
            status = limit(ELimit::Lines, false);
        } else if (arg == "--size") {
            status = limit(ELimit::Size, true);
        } else if (arg == "--connections") {
            status = limit(ELimit::Connections, false);
        } else if (arg == "--seed") {
            if (!number(false, 0, ~0ull)) {
                return UsageError("bad value for --seed");
            }
            options.m_seed = n;
        } else if (arg == "--sites") {
            if (!number(false, 1, 10000)) {
                return UsageError("--sites takes a number from 1 to 10000");
            }
            options.m_sites = static_cast<uint32_t>(n);
            options.m_sitesGiven = true;
        } else if (arg == "--open") {
            if (!number(false, 1, 100000)) {
                return UsageError("--open takes a number from 1 to 100000");
            }
            options.m_open = static_cast<uint32_t>(n);
        } else if (arg == "--files") {
            if (!number(false, 1, 10000000)) {
                return UsageError("--files takes a number from 1 to 10000000");
            }
            options.m_files = static_cast<uint32_t>(n);
        } else if (arg == "--days") {
            if (!number(false, 1, 36500)) {
                return UsageError("--days takes a number from 1 to 36500");
            }
            options.m_days = static_cast<uint32_t>(n);
        } else if (arg == "--late-logins" || arg == "--abandon") {
            if (!number(false, 0, 1000)) {
                return UsageError(std::string(arg) + " takes a number from 0 to 1000");
            }
            (arg == "--abandon" ? options.m_abandon : options.m_lateLogins) =
                static_cast<uint32_t>(n);
        } else if (arg == "--max-open") {
            // The bound may not exceed the number of six-digit numbers, as each open connection
            // holds one of its own.
            if (!number(false, 1, kNumberSpace)) {
                return UsageError("--max-open takes a number from 1 to 1000000");
            }
            options.m_maxOpen = static_cast<uint32_t>(n);
        } else if (arg == "--distinct-files") {
            if (!number(false, 1, 10000000)) {
                return UsageError("--distinct-files takes a number from 1 to 10000000");
            }
            options.m_distinctFiles = static_cast<uint32_t>(n);
        } else if (arg == "--start") {
            if (!ParseDate(value, options.m_startYear, options.m_startMonth, options.m_startDay)) {
                return UsageError("--start takes a date MM/DD/YYYY");
            }
            ++i;
        } else if (arg == "--never-close") {
            options.m_neverClose = true;
        } else if (arg == "-o") {
            if (value == nullptr || *value == '\0') {
                return UsageError("-o needs a file name");
            }
            options.m_output = value;
            ++i;
        } else {
            return UsageError("unknown option " + std::string(arg));
        }
        if (status != -1) {
            return status;
        }
    }

    // Two-digit years in the log are read as 1970..2069.
    const int64_t first =
        DaysFromCivil(options.m_startYear, options.m_startMonth, options.m_startDay);
    int lastYear = 0, lastMonth = 0, lastDay = 0;
    // The first day counts as one of the days: 7 days from 7 July end on 13 July.
    CivilFromDays(first + options.m_days - 1, lastYear, lastMonth, lastDay);
    if (options.m_startYear < 1970 || lastYear > 2069) {
        return UsageError("the log must lie within the years 1970 to 2069");
    }
    // Done after the loop so that the order of the options does not matter; the number of distinct
    // files also replaces a value from --files.
    if (options.m_distinctFiles != 0) {
        if (options.m_sitesGiven && options.m_sites != 1) {
            return UsageError("--distinct-files uses one site");
        }
        options.m_sites = 1;
        options.m_files = options.m_distinctFiles;
    }
    // CGenerator relies on this. It makes room only while fewer than m_open clients are active, so
    // when the total reaches m_maxOpen at least one of the connections must be an abandoned one
    // that can be closed.
    if (options.m_maxOpen != 0 && options.m_maxOpen < options.m_open) {
        return UsageError("--max-open must be at least --open");
    }
    if (options.m_limit == ELimit::None) {
        // Tested before --distinct-files: with both modes and no length, the run is measured in
        // connections.
        if (options.m_neverClose) {
            options.m_limit = ELimit::Connections;
            options.m_limitValue = kNumberSpace;
        } else if (options.m_distinctFiles == 0) {
            options.m_limit = ELimit::Lines;
            options.m_limitValue = 1000;
        }
    }
    // Without closing, no number ever becomes free again, so a higher count could not be reached.
    // With --lines or --size the run may instead end when the numbers are used up.
    if (options.m_neverClose && options.m_limit == ELimit::Connections &&
        options.m_limitValue > kNumberSpace) {
        return UsageError("--never-close allows at most 1000000 connections (six-digit numbers)");
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Output: lines are built in place in a large buffer that is written in big chunks.

class CLogWriter {
public:
    // A size of 16 MiB keeps the number of write calls small; the buffer is allocated once and
    // reused.
    static constexpr size_t kCapacity = 16u << 20;
    static constexpr size_t kMaxLine = 4096; // no line comes near this

    // The file is borrowed: the writer neither opens nor closes it, and nothing flushes on
    // destruction, so the owner must call Flush after the last line.
    explicit CLogWriter(FILE* file) : m_file(file), m_buffer(new char[kCapacity]) {}

    // Where the next line is built; at least kMaxLine bytes are free there.
    char* Cursor() { return m_buffer.get() + m_used; }

    // Takes over everything from Cursor up to end, which must point just behind the finished line.
    // Flushing as soon as less than kMaxLine is left keeps the promise that Cursor makes for the
    // next line. A line that is never committed is simply overwritten by the next one.
    void Commit(char* end) {
        m_used = static_cast<size_t>(end - m_buffer.get());
        if (m_used > kCapacity - kMaxLine) {
            Flush();
        }
    }

    // A failure is remembered, so the result of the last call covers all earlier flushes,
    // including those made inside Commit. The run itself goes on after a failed write.
    bool Flush() {
        if (m_used != 0 && std::fwrite(m_buffer.get(), 1, m_used, m_file) != m_used) {
            m_failed = true;
        }
        m_written += m_used;
        m_used = 0;
        return !m_failed;
    }

    // Includes the bytes still in the buffer, so the --size limit does not depend on when the
    // buffer was last flushed.
    uint64_t Total() const { return m_written + m_used; }
    bool Failed() const { return m_failed; }

private:
    FILE* m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    uint64_t m_written = 0;
    bool m_failed = false;
};

// Copies without a terminating zero and returns the new end, so calls can be chained. There is no
// length check; the caller has to stay within kMaxLine.
char* Put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char* PutNumber(char* p, uint64_t value) {
    // The largest 64-bit value has 20 digits, so this is just enough.
    char digits[20];
    int n = 0;
    // Digits come out lowest first and are reversed below. Testing at the end makes 0 print as "0"
    // rather than as nothing.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        *p++ = digits[--n];
    }
    return p;
}

// The value must be below 100; 7 gives "07".
char* PutTwoDigits(char* p, uint32_t value) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
}

// ---------------------------------------------------------------------------------------------
// Files offered by one site: a catalogue ranked by popularity (a Zipf law: the file of rank r
// is asked for about 1/r as often as the most popular one).

struct CCatalog {
    // The three vectors run in parallel and are indexed by rank, with 0 for the most popular file.
    // MakeCatalog is what keeps them equally long.
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_sizes;
    std::vector<uint64_t> m_cumulative; // running sum of the popularity weights

    uint32_t PickRanked(CRandom& random) const {
        // The weights add up to more than 2^32, too much for Below, so all 64 bits are used. The
        // catalogue must not be empty; the options ensure at least one file.
        const uint64_t x = random.Next() % m_cumulative.back();
        // Finds the first running sum greater than x. If the sums were 6, 9 and 11, x from 0 to 5
        // would give file 0, 6 to 8 file 1, and 9 or 10 file 2. As x is below the last sum, the
        // index is always valid.
        return static_cast<uint32_t>(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), x) -
                                     m_cumulative.begin());
    }
};

// A size between 2^lowBits and 2^(highBits+1) bytes, spread evenly over the orders of magnitude.
uint32_t FileSize(CRandom& random, uint32_t lowBits, uint32_t highBits) {
    // The exponent is drawn first and evenly, then the position within that power of two. For 9 to
    // 15 the result lies between 512 and 65535 bytes. The upper exponent may be 31 at most, or the
    // shift would be undefined.
    const uint32_t bits = random.Between(lowBits, highBits);
    return (1u << bits) + random.Below(1u << bits);
}

// Texts are small, pictures and documents middling, archives and programs large.
uint32_t SizeForName(CRandom& random, std::string_view name) {
    // Compares the exact case, which is why the endings of the DOS style names are listed
    // separately.
    auto endsWith = [&](std::string_view tail) {
        return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
    };
    if (endsWith(".txt") || endsWith(".TXT") || endsWith(".html")) {
        return FileSize(random, 9, 15);
    }
    // ".ps.gz" is named in full so that other compressed files, such as ".tar.gz", fall through to
    // the large sizes.
    if (endsWith(".gif") || endsWith(".jpg") || endsWith(".doc") || endsWith(".DOC") ||
        endsWith(".pdf") || endsWith(".ps.gz")) {
        return FileSize(random, 12, 19);
    }
    return FileSize(random, 13, 23);
}

std::string MakeFileName(CRandom& random) {
    // Of 100 names about 8 are DOS style, 2 have blanks and 90 are Unix style. Duplicates are
    // possible, above all among the few names with blanks; MakeCatalog sorts them out.
    const uint32_t style = random.Below(100);
    if (style < 8) {
        // For example "PKZ", 204 and ".ZIP" give PKZ204.ZIP. The number has two or three digits.
        std::string name = random.Pick(kDosStems);
        name += std::to_string(random.Between(10, 999));
        name += random.Pick(kDosExtensions);
        return std::string(random.Chance(500) ? "/pub/msdos/" : "/pub/win31/") + name;
    }
    if (style < 10) {
        return std::string("/pub/docs/") + random.Pick(kSpacedNames);
    }
    std::string name = random.Pick(kDirectories);
    name += '/';
    name += random.Pick(kStems);
    // Three quarters of these names carry a version, and four in ten of those a third part:
    // gcc-2.7.tar.gz or gcc-2.7.2.tar.gz.
    if (random.Chance(750)) {
        name += '-';
        name += std::to_string(random.Between(0, 9));
        name += '.';
        name += std::to_string(random.Between(0, 40));
        if (random.Chance(400)) {
            name += '.';
            name += std::to_string(random.Between(0, 30));
        }
    }
    name += random.Pick(kExtensions);
    return name;
}

// Builds the files in rank order, so the position of a name decides its popularity. All names
// within one catalogue are distinct, which --distinct-files needs; different sites may share
// names.
CCatalog MakeCatalog(CRandom& random, uint32_t count) {
    static const char* const kPopular[] = {"/pub/README", "/pub/ls-lR.gz", "/pub/INDEX.txt",
                                           "/pub/welcome.msg"};
    CCatalog catalog;
    catalog.m_names.reserve(count);
    std::unordered_set<std::string> seen;
    seen.reserve(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        // Small catalogues get no fixed names, so that random ones are not crowded out.
        if (i < 4 && count > 40) {
            name = kPopular[i];
        } else {
            name = MakeFileName(random);
            // After the first duplicate, eight more random names are tried. Then the index is
            // built into the name, as in /pub/gnu/file57.zip; no word list contains "file", so
            // that name is new and the loop ends even when the random names are nearly exhausted.
            for (int attempt = 0; seen.count(name) != 0; ++attempt) {
                name = attempt < 8 ? MakeFileName(random)
                                   : std::string(random.Pick(kDirectories)) + "/file" +
                                         std::to_string(i) + random.Pick(kExtensions);
            }
        }
        // Must come before the name is moved into the catalogue below, which leaves it
        // unspecified.
        seen.insert(name);
        // The four top ranks get 2 KiB to just under 128 KiB whatever their names, so the most
        // frequent downloads are not huge archives.
        catalog.m_sizes.push_back(i < 4 ? FileSize(random, 11, 16) : SizeForName(random, name));
        catalog.m_names.push_back(std::move(name));
    }
    catalog.m_cumulative.resize(count);
    uint64_t sum = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // The weight 1/rank is scaled by 2^40 to stay in integers. Even at rank 10000000 it is
        // still 109951, so rounding hardly matters, and the total fits easily into 64 bits.
        sum += (uint64_t(1) << 40) / (r + 1);
        catalog.m_cumulative[r] = sum;
    }
    return catalog;
}

// ---------------------------------------------------------------------------------------------
// The simulation.

enum class EKind : uint8_t { Anonymous, Named };
// A session starts as PendingLogin when its login line is delayed; otherwise it goes straight to
// FailedLogin or Active. From FailedLogin it either logs in after all or disconnects. Actions are
// written in the Active state.
enum class EState : uint8_t { PendingLogin, FailedLogin, Active };

struct CSession {
    uint32_t m_number;
    uint32_t m_site;
    uint32_t m_rate;        // bytes per second of the client's line
    uint32_t m_actionsLeft; // actions before the client disconnects
    // An index into kUserNames. It is drawn for anonymous clients too, but is written just for
    // named ones.
    uint16_t m_user;
    EKind m_kind;
    EState m_state;
};

// Run repeatedly opens a connection or advances a random open one, and each such event builds its
// lines between BeginLine, which moves the clock, and EndLine, which enforces the length limit.
// The traffic draws share one generator, so the order of calls is part of the output format. The
// connection numbers, the active sessions and the abandoned connections are kept apart: a number
// stays taken until a closing line frees it.
class CGenerator {
public:
    // Both references are kept, so the options and the writer must outlive the generator.
    CGenerator(const COptions& options, CLogWriter& writer)
        : m_options(options), m_writer(writer), m_random(options.m_seed ^ 0x6F7276656C6C65ull),
          m_inUse(kNumberSpace, 0) {
        // The catalogues have a generator of their own, so the file names depend on the seed, the
        // number of sites and the number of files, but not on the length or the other traffic
        // options.
        CRandom catalogRandom(options.m_seed * 0x9E3779B97F4A7C15ull + 0x636174616C6F67ull);
        for (uint32_t s = 0; s < options.m_sites; ++s) {
            m_siteAddresses.push_back(SiteAddress(s));
            m_catalogs.push_back(MakeCatalog(catalogRandom, options.m_files));
            // Site s draws about 1/(s+1) of the traffic of site 0.
            m_siteWeightSum += 720720 / (s + 1) + 1;
            // With three sites the weights are 720721, 360361 and 240241, or about 55, 27 and 18
            // percent. The added 1 keeps a weight above zero, and even 10000 sites stay far below
            // the 2^32 that Below allows in PickSite.
            m_siteCumulative.push_back(m_siteWeightSum);
        }
        m_firstDay = DaysFromCivil(options.m_startYear, options.m_startMonth, options.m_startDay);
        // The last microsecond of the last day, so that the clamped clock never shows a day beyond
        // the requested range.
        m_endMicros = uint64_t(options.m_days) * 86400000000ull - 1;
        // Run never lets the number of sessions exceed m_open, so the vector does not grow again.
        m_sessions.reserve(options.m_open);
    }

    void Run() {
        while (!m_done) {
            // Abandoned connections do not count here: their clients are gone and new ones take
            // their place, which is why they can pile up without --max-open.
            bool canOpen = m_sessions.size() < m_options.m_open;
            // Since m_open is at most m_maxOpen, getting here means that m_abandoned is not empty.
            // Going round again rechecks the bound before anything opens, so the total never
            // passes it.
            if (canOpen && m_options.m_maxOpen != 0 &&
                m_sessions.size() + m_abandoned.size() >= m_options.m_maxOpen) {
                // At the bound: the server times the oldest abandoned connection out.
                CloseAbandoned();
                continue;
            }
            // Below the target a new client comes with a chance of one in four, so the load builds
            // up gradually. With no session at all it has to open one, as there is nothing to
            // advance.
            if (canOpen && (m_sessions.empty() || m_random.Chance(250))) {
                OpenConnection();
            } else {
                Advance(m_random.Below(m_sessions.size()));
            }
        }
    }

private:
    // --- clock and line frame ---

    // Lines still to come, estimated from the chosen length and what has been written so far.
    uint64_t RemainingLines() const {
        uint64_t done = 0, total = 0, linesPerUnit = 0; // lines per unit of progress, 16.16
        switch (m_options.m_limit) {
        case ELimit::Lines:
            // The subtraction is limited so that it cannot wrap below zero; the same is done for
            // the other units further down.
            return m_options.m_limitValue - std::min(m_lines, m_options.m_limitValue);
        case ELimit::Size:
            done = m_writer.Total();
            total = m_options.m_limitValue;
            // A first guess of 80 bytes per line: 819 / 65536. For 1 MiB this gives 13104 lines.
            linesPerUnit = 65536 / 80;
            break;
        case ELimit::Connections:
            done = m_connections;
            total = m_options.m_limitValue;
            // A first guess of the lines per connection; without closing lines there are fewer.
            linesPerUnit = (m_options.m_neverClose ? 5 : 8) * 65536;
            break;
        case ELimit::None:
            done = m_distinctSent;
            total = m_options.m_distinctFiles;
            linesPerUnit = 3 * 65536;
            break;
        }
        // Once there are enough lines, the measured ratio replaces the guess: 512 lines for 50
        // connections make about 10.24 lines each. The lower bound of 1 protects the division
        // below.
        if (m_lines >= 256 && done > 0) {
            linesPerUnit = std::max<uint64_t>((m_lines << 16) / done, 1);
        }
        const uint64_t left = total - std::min(done, total);
        // Caps the result so that the multiplication below cannot overflow.
        if (left > (~0ull >> 16) / linesPerUnit) {
            return ~0ull >> 16;
        }
        return (left * linesPerUnit) >> 16;
    }

    // Moves the clock on; a follow-up line (a login right after its connection) comes within
    // a second or two, every other line after a random pause that spreads the log over the
    // requested days.
    void Tick(bool followUp) {
        // The pace is recomputed every 256 lines, starting with the first, from the time and lines
        // still left. Errors in the estimate are thus corrected along the way and the log ends
        // near the last day.
        if ((m_lines & 255) == 0) {
            const uint64_t remaining = std::max<uint64_t>(RemainingLines(), 1);
            m_meanGap = (m_endMicros - m_now) / remaining;
        }
        // Evenly spread from 0 to twice the mean, so the average is the mean. For 1000 lines in 7
        // days the mean starts at about 605 seconds and a pause lasts up to some 20 minutes.
        uint64_t gap = m_meanGap == 0 ? 0 : m_random.Next() % (2 * m_meanGap + 1);
        if (followUp) {
            // The smaller of both is taken, so a dense log is not slowed down by its logins.
            gap = std::min<uint64_t>(gap, m_random.Below(2000000));
        }
        // The clock never runs backwards and stops at the end: if the estimate was too low, the
        // remaining lines share the last second, 23:59:59. This also keeps the subtraction above
        // from wrapping.
        m_now = std::min(m_now + gap, m_endMicros);

        const uint64_t seconds = m_now / 1000000;
        const int64_t day = m_firstDay + int64_t(seconds / 86400);
        // The date text is rebuilt only when the day changes, which saves the calendar work on
        // most lines of a long log.
        if (day != m_prefixDay) {
            m_prefixDay = day;
            int y = 0, m = 0, d = 0;
            CivilFromDays(day, y, m, d);
            char* p = m_dayPrefix;
            // The text must come to exactly 12 characters, the size of m_dayPrefix: three for the
            // weekday, a blank, seven for the date and a blank. BeginLine copies the whole array
            // without looking for an end.
            p = Put(p, kWeekdays[((day % 7) + 7) % 7]);
            *p++ = ' ';
            p = PutTwoDigits(p, static_cast<uint32_t>(d));
            p = Put(p, kMonths[m - 1]);
            p = PutTwoDigits(p, static_cast<uint32_t>(y % 100));
            *p++ = ' ';
        }
        const uint32_t daySecond = static_cast<uint32_t>(seconds % 86400);
        char* p = m_clock;
        p = PutTwoDigits(p, daySecond / 3600);
        *p++ = ':';
        p = PutTwoDigits(p, daySecond / 60 % 60);
        *p++ = ':';
        p = PutTwoDigits(p, daySecond % 60);
        *p = ' ';
    }

    // "[t] Www DDMonYY HH:MM:SS (NNNNNN) "
    char* BeginLine(char tag, uint32_t number, bool followUp = false) {
        // Has to come first, since it refreshes the date and clock texts copied below. The clock
        // moves on even if EndLine later drops the line.
        Tick(followUp);
        char* p = m_writer.Cursor();
        p[0] = '[';
        p[1] = tag;
        p[2] = ']';
        p[3] = ' ';
        p = Put(p + 4, std::string_view(m_dayPrefix, sizeof m_dayPrefix));
        p = Put(p, std::string_view(m_clock, sizeof m_clock));
        *p++ = '(';
        // Filled from the right, so leading zeros appear by themselves: 17 becomes 000017.
        for (int i = 5; i >= 0; --i) {
            p[i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
        p += 6;
        *p++ = ')';
        *p++ = ' ';
        return p;
    }

    // Ends the line with CR LF and keeps it, unless the requested length is reached.
    void EndLine(char* p) {
        // One event can write two lines, such as a connection and its login. When the first
        // reaches the limit, the second is dropped here, and callers need no check of their own.
        if (m_done) {
            return;
        }
        *p++ = '\r';
        *p++ = '\n';
        // The length includes the CR LF just added. A line that fills the size exactly is still
        // kept; the first one that would exceed it ends the log, even if a shorter one might have
        // fitted.
        if (m_options.m_limit == ELimit::Size &&
            m_writer.Total() + uint64_t(p - m_writer.Cursor()) > m_options.m_limitValue) {
            m_done = true; // the line does not fit: leave it out
            return;
        }
        m_writer.Commit(p);
        ++m_lines;
        if (m_options.m_limit == ELimit::Lines && m_lines >= m_options.m_limitValue) {
            m_done = true;
        }
    }

    // --- connections ---

    bool AllocateNumber(uint32_t& number) {
        // Goes round the numbers in order, passing over those in use, so a freed number comes back
        // as late as possible. After 999999 it continues with 0. One full round without a free
        // number means that all are taken.
        for (uint32_t tries = 0; tries < kNumberSpace; ++tries) {
            const uint32_t candidate = m_nextNumber;
            m_nextNumber = m_nextNumber + 1 == kNumberSpace ? 0 : m_nextNumber + 1;
            if (m_inUse[candidate] == 0) {
                m_inUse[candidate] = 1;
                number = candidate;
                return true;
            }
        }
        return false;
    }

    uint32_t PickSite() {
        // The same search over running sums as in CCatalog::PickRanked; x is below the total, so
        // the index is a valid site.
        const uint64_t x = m_random.Below(m_siteWeightSum);
        return static_cast<uint32_t>(
            std::upper_bound(m_siteCumulative.begin(), m_siteCumulative.end(), x) -
            m_siteCumulative.begin());
    }

    // The result is never zero, which matters because PutTransferTail divides by it.
    uint32_t PickRate() {
        const uint32_t r = m_random.Below(100);
        if (r < 35) {
            return m_random.Between(1400, 3400); // modem
        }
        if (r < 60) {
            return m_random.Between(5000, 7500); // ISDN
        }
        if (r < 90) {
            return m_random.Between(20000, 180000); // leased line
        }
        return m_random.Between(400000, 1100000); // local network
    }

    void OpenConnection() {
        // Checked before a number is taken, so exactly the requested count is opened. The log then
        // stops where it is, with the remaining sessions still open and without closing lines for
        // them.
        if (m_options.m_limit == ELimit::Connections && m_connections >= m_options.m_limitValue) {
            m_done = true;
            return;
        }
        CSession session{};
        if (!AllocateNumber(session.m_number)) {
            m_done = true; // every six-digit number is taken by a connection still open
            return;
        }
        ++m_connections;
        session.m_site = PickSite();
        session.m_rate = PickRate();

        char* p = BeginLine('5', session.m_number);
        p = Put(p, "connected (Local address ");
        p = Put(p, m_siteAddresses[session.m_site]);
        *p++ = ')';
        EndLine(p);

        // A client that goes away before logging in.
        if (!m_options.m_neverClose && m_random.Chance(20)) {
            Close(session);
            return;
        }

        const uint32_t kind = m_random.Below(1000);
        // About 70 percent are anonymous.
        session.m_kind = kind < 700 ? EKind::Anonymous : EKind::Named;
        session.m_user = static_cast<uint16_t>(m_random.Below(std::size(kUserNames)));
        session.m_actionsLeft = ActionCount(session.m_kind);
        session.m_state = EState::Active;
        if (m_random.Chance(m_options.m_lateLogins)) {
            // The login line comes later; lines of other connections may come first.
            session.m_state = EState::PendingLogin;
        } else if (session.m_kind == EKind::Named && m_random.Chance(60)) {
            WriteFailedLogin(session, true);
        } else {
            WriteLogin(session, true);
        }
        // Added last because the session is copied: the functions above set the final state on the
        // local object.
        m_sessions.push_back(session);
    }

    uint32_t ActionCount(EKind kind) {
        // Geometric: most sessions are short, a few are long.
        const uint32_t stopPerMille = kind == EKind::Anonymous ? 180 : 120;
        // Anonymous clients average about 4.6 actions and named ones about 7.3. Zero is possible,
        // a client that logs in and leaves; 200 bounds the rare long runs.
        uint32_t n = 0;
        while (n < 200 && !m_random.Chance(stopPerMille)) {
            ++n;
        }
        return n;
    }

    void WriteLogin(CSession& session, bool followUp) {
        char* p = BeginLine('1', session.m_number, followUp);
        if (session.m_kind == EKind::Named) {
            p = Put(p, "User ");
            p = Put(p, kUserNames[session.m_user]);
            p = Put(p, " logged in");
        } else if (m_random.Chance(550)) {
            p = Put(p, "User ANONYMOUS logged in, password: ");
            p = Put(p, m_random.Pick(kMailUsers));
            *p++ = '@';
            // The others give an address without a domain, such as "mozilla@".
            if (m_random.Chance(700)) {
                p = Put(p, m_random.Pick(kMailDomains));
            }
        } else {
            p = Put(p, "Anonymous login from IP ");
            p = PutNumber(p, m_random.Pick(kRemoteFirstOctets));
            for (int i = 0; i < 3; ++i) {
                *p++ = '.';
                // Leaves out 0 and 255, which do not belong in an ordinary host address.
                p = PutNumber(p, m_random.Between(1, 254));
            }
        }
        EndLine(p);
        session.m_state = EState::Active;
    }

    void WriteFailedLogin(CSession& session, bool followUp) {
        // The name comes from its own list and need not match the one the same client later logs
        // in with.
        char* p = BeginLine('6', session.m_number, followUp);
        p = Put(p, "Login failed for user ");
        p = Put(p, m_random.Pick(kFailedUsers));
        p = Put(p, ": bad password");
        EndLine(p);
        session.m_state = EState::FailedLogin;
    }

    // Deals with the log and the number only; taking the session out of m_sessions is up to the
    // caller.
    void Close(const CSession& session) {
        // Without --abandon no number is drawn here. An abandoned connection keeps its entry in
        // m_inUse, so its number cannot be given to another client.
        if (m_options.m_abandon != 0 && m_random.Chance(m_options.m_abandon)) {
            m_abandoned.push_back(session.m_number); // stays open, without another line
            return;
        }
        // With --never-close nothing is written and the number stays taken, though the caller
        // still retires the client to make room for new ones.
        if (!m_options.m_neverClose) {
            char* p = BeginLine('5', session.m_number);
            p = Put(p, m_random.Chance(40) ? "Closing connection (idle timeout)"
                                           : "Closing connection");
            EndLine(p);
            // Freed only after the closing line, so in the log a number never starts anew before
            // it has been closed.
            m_inUse[session.m_number] = 0;
        }
    }

    // Needs at least one abandoned connection, which Run ensures. The oldest is at the front
    // because Close appends at the back.
    void CloseAbandoned() {
        char* p = BeginLine('5', m_abandoned.front());
        p = Put(p, "Closing connection (idle timeout)");
        EndLine(p);
        m_inUse[m_abandoned.front()] = 0;
        m_abandoned.pop_front();
    }

    void Advance(uint32_t index) {
        // A reference into the vector, valid here because nothing below adds sessions.
        CSession& session = m_sessions[index];
        switch (session.m_state) {
        case EState::PendingLogin:
            // A late login fails as often as an immediate one, so --late-logins changes the order
            // of lines rather than the mix.
            if (session.m_kind == EKind::Named && m_random.Chance(60)) {
                WriteFailedLogin(session, false);
            } else {
                WriteLogin(session, false);
            }
            return;
        case EState::FailedLogin:
            // Half of the clients get in at the second try; the others give up, and setting the
            // count to zero sends them to the disconnection below.
            if (m_random.Chance(500)) {
                WriteLogin(session, false);
                return;
            }
            session.m_actionsLeft = 0;
            break;
        case EState::Active:
            break;
        }
        if (session.m_actionsLeft == 0) {
            // Must run before the slot is overwritten, since it still reads the session.
            Close(session);
            // Fills the gap with the last session instead of moving all that follow. The order of
            // m_sessions has no meaning, as Run picks from it at random.
            session = m_sessions.back();
            m_sessions.pop_back();
            return;
        }
        --session.m_actionsLeft;
        WriteAction(session);
    }

    void WriteAction(const CSession& session) {
        const uint32_t r = m_random.Below(100);
        // Named users download in 42 percent of their actions and upload in 20; anonymous ones in
        // 56 and 6, because both share the next bound of 62. With --distinct-files every action is
        // a download, so the names are covered quickly.
        if (m_options.m_distinctFiles != 0 || r < (session.m_kind == EKind::Named ? 42 : 56)) {
            WriteDownload(session);
        } else if (r < 62) {
            WriteUpload(session);
        } else if (r < 74) {
            char* p = BeginLine('2', session.m_number);
            p = Put(p, "Changed directory to ");
            p = Put(p, m_random.Pick(kDirectories));
            EndLine(p);
        } else if (r < 86) {
            char* p = BeginLine('2', session.m_number);
            p = Put(p, "Directory listing of ");
            p = Put(p, m_random.Pick(kDirectories));
            p = Put(p, " sent (");
            p = PutNumber(p, m_random.Between(2, 400));
            p = Put(p, " entries)");
            EndLine(p);
        } else if (r < 94) {
            char* p = BeginLine('2', session.m_number);
            p = Put(p, "Command: ");
            p = Put(p, m_random.Pick(kCommands));
            EndLine(p);
        } else if (r < 98) {
            char* p = BeginLine('6', session.m_number);
            p = Put(p, "File not found: ");
            p = Put(p, m_random.Pick(kDirectories));
            *p++ = '/';
            p = Put(p, m_random.Pick(kStems));
            p = Put(p, m_random.Pick(kExtensions));
            EndLine(p);
        } else {
            const CCatalog& catalog = m_catalogs[session.m_site];
            const uint32_t file = catalog.PickRanked(m_random);
            const uint32_t size = catalog.m_sizes[file];
            char* p = BeginLine('6', session.m_number);
            p = Put(p, "Transfer aborted: ");
            p = Put(p, catalog.m_names[file]);
            p = Put(p, " (");
            // Always less than the full size, so an aborted transfer never looks complete.
            p = PutNumber(p, m_random.Below(size));
            p = Put(p, " of ");
            p = PutNumber(p, size);
            p = Put(p, " bytes)");
            EndLine(p);
        }
    }

    // "... successfully (S sec - B bytes)"
    char* PutTransferTail(char* p, uint32_t bytes, uint32_t rate) {
        p = Put(p, " successfully (");
        // Whole seconds, rounded down: 20480 bytes at 7000 bytes per second give 2, and a small
        // file on a fast line gives 0.
        p = PutNumber(p, bytes / rate);
        p = Put(p, " sec - ");
        p = PutNumber(p, bytes);
        p = Put(p, " bytes)");
        return p;
    }

    void WriteDownload(const CSession& session) {
        const CCatalog& catalog = m_catalogs[session.m_site];
        uint32_t file = 0;
        if (m_options.m_distinctFiles != 0) {
            // Takes the names in catalogue order and starts over after the last one. The count
            // moves on only after a line was kept, so no name is skipped.
            file = static_cast<uint32_t>(m_downloads % catalog.m_names.size());
        } else {
            file = catalog.PickRanked(m_random);
        }
        char* p = BeginLine('3', session.m_number);
        p = Put(p, "Sent file ");
        p = Put(p, catalog.m_names[file]);
        p = PutTransferTail(p, catalog.m_sizes[file], session.m_rate);
        EndLine(p);
        // The log is complete: this line was either dropped or the last one, so the counters no
        // longer matter.
        if (m_done) {
            return;
        }
        ++m_downloads;
        if (m_options.m_distinctFiles != 0) {
            // Capped because a longer explicit length lets the downloads go round more than once,
            // while this counts distinct names.
            m_distinctSent = std::min<uint64_t>(m_downloads, m_options.m_distinctFiles);
            if (m_options.m_limit == ELimit::None && m_distinctSent == m_options.m_distinctFiles) {
                m_done = true;
            }
        }
    }

    void WriteUpload(const CSession& session) {
        char* p = BeginLine('4', session.m_number);
        p = Put(p, "Received file /incoming/");
        // Named users upload to a directory of their own, anonymous ones directly to /incoming.
        if (session.m_kind == EKind::Named) {
            p = Put(p, kUserNames[session.m_user]);
            *p++ = '/';
        }
        p = Put(p, m_random.Pick(kStems));
        *p++ = '-';
        p = PutNumber(p, m_random.Below(10000));
        p = Put(p, m_random.Pick(kExtensions));
        // From 256 bytes to just under 8 MiB. The uploaded file is not added to the catalogue, so
        // it is not offered for download.
        p = PutTransferTail(p, FileSize(m_random, 8, 22), session.m_rate);
        EndLine(p);
    }

    const COptions& m_options;
    CLogWriter& m_writer;
    CRandom m_random;
    std::vector<uint8_t> m_inUse; // per connection number: a connection with it is open
    // The first connection gets 000001; 000000 comes up only after the wrap.
    uint32_t m_nextNumber = 1;
    // At most m_open entries, in no particular order.
    std::vector<CSession> m_sessions; // clients still doing something
    std::deque<uint32_t> m_abandoned; // numbers of connections left open, oldest first
    std::vector<std::string> m_siteAddresses;
    std::vector<CCatalog> m_catalogs;
    // Rising sums of the site weights, parallel to m_siteAddresses and m_catalogs; the last equals
    // m_siteWeightSum.
    std::vector<uint64_t> m_siteCumulative;
    uint64_t m_siteWeightSum = 0;

    int64_t m_firstDay = 0;
    // Never goes down and never passes m_endMicros.
    uint64_t m_now = 0; // microseconds since midnight of the first day
    uint64_t m_endMicros = 0;
    uint64_t m_meanGap = 0;
    // The start year is at least 1970, so no real day is -1 and the first Tick always builds the
    // date text.
    int64_t m_prefixDay = -1;
    // Exactly filled, without a terminating zero, as is m_clock; both are copied by their array
    // size.
    char m_dayPrefix[12] = {}; // "Tue 08Jul97 "
    char m_clock[9] = {};      // "10:15:32 "

    // Counts the lines kept, not those begun. Tick also uses it to decide when to recompute the
    // pace.
    uint64_t m_lines = 0;
    uint64_t m_connections = 0;
    uint64_t m_downloads = 0;
    uint64_t m_distinctSent = 0;
    // Once set, EndLine drops further lines and Run stops after the current event; it is never
    // reset.
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    COptions options;
    const int status = ParseOptions(argc, argv, options);
    // Covers both help, with status 0, and a usage error, with status 2.
    if (status != -1) {
        return status;
    }
    FILE* file = stdout;
    if (options.m_output != "-") {
        // Binary mode, because the lines already end in CR LF and a text mode could turn the LF
        // into another CR LF.
        file = std::fopen(options.m_output.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "orvelle-genlog: cannot create %s: %s\n", options.m_output.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    {
        CLogWriter writer(file);
        CGenerator generator(options, writer);
        generator.Run();
        // Writes what is left in the buffer and also reports failures of earlier writes.
        const bool ok = writer.Flush();
        // The C library buffers too, so an error such as a full disk may show up only when the
        // file is closed or standard output is flushed.
        if (!ok || (file != stdout ? std::fclose(file) : std::fflush(file)) != 0) {
            std::fprintf(stderr, "orvelle-genlog: write error on %s\n", options.m_output.c_str());
            return 1;
        }
    }
    return 0;
}
