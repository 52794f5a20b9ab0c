/*
 * Turns the figures of a run into a compact CBOR state and back, so that a later run can go on
 * where an earlier one stopped, or several states can be merged. EncodeState writes an accumulator
 * and SaveStateFile stores the bytes; Load reads them and hands them to Decode, which checks them
 * and keeps a tree plus the raw file names. Restore and MergeInto copy these into an accumulator
 * and rely on the checks, so neither may run before Decode has succeeded. PlanLogs matches the
 * saved marks with the logs at hand and settles what is read, from which offset, and the marks for
 * the next state.
 */
#include "run/RunState.h"

#include "platform/Error.h"
#include "platform/File.h"
#include "read/LogFile.h"
#include "read/LogSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace orvelle {

namespace {

using Json = nlohmann::json;

// Written under "format" and compared by Decode, so a change here makes it refuse the states
// already saved.
constexpr const char* kFormatName = "orvelle-state";
// The bytes hashed at the start of a log and before its point.
constexpr std::uint64_t kMarkBytes = 4096;

// FNV-1a over 64 bits: the same on every system, and enough to tell one
// log's text from another's.
std::uint64_t HashBytes(std::string_view bytes) noexcept {
    // Unsigned arithmetic wraps modulo 2^64, which the hash relies on; empty input gives this
    // start value itself. Saved marks hold such hashes, so any change to the computation leaves
    // earlier marks unmatched.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which
        // would give another hash there than on other systems.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The text of one log file (a compressed one as its text), read in order.
class CText {
public:
    // On failure `m_source` stays null. The other methods use it unchecked, so they may be called
    // only after this returned true.
    bool Open(const std::string& path, std::string& error) {
        std::error_code code;
        m_source = CLogSource::Open(path, nullptr, &code);
        if (!m_source)
            error = "Cannot open : " + path + ": " + ErrorText(code);
        m_path = path;
        return m_source != nullptr;
    }
    // The length of the text: known for a plain file, else read to the end.
    bool Length(std::uint64_t& length, std::string& error) {
        // A known length costs no reading. Otherwise the whole text is read once just to count it,
        // which leaves the source at its end; later reads do not mind, because Read seeks first.
        if (const auto known = m_source->GetTextLength()) {
            length = *known;
            return true;
        }
        length = 0;
        std::vector<char> buffer(1 << 16);
        if (!m_source->Seek(0))
            return Failed(error);
        for (;;) {
            const std::int64_t got = m_source->Read(buffer.data(), buffer.size());
            if (got < 0)
                return Failed(error);
            if (got == 0)
                return true;
            length += static_cast<std::uint64_t>(got);
        }
    }
    // `count` bytes of text from `offset` on (fewer at the end).
    bool Read(std::uint64_t offset, std::uint64_t count, std::string& bytes, std::string& error) {
        // Made at full size so that the source can write straight into the string, and cut below
        // to what really arrived.
        bytes.assign(static_cast<std::size_t>(count), '\0');
        if (!m_source->Seek(offset))
            return Failed(error);
        std::size_t filled = 0;
        // One call may deliver less than asked without being at the end, so reading goes on until
        // the string is full or the source reports 0. If 100 bytes are asked for and 60 come
        // first, the next call writes from index 60 and asks for 40.
        while (filled < bytes.size()) {
            const std::int64_t got = m_source->Read(bytes.data() + filled, bytes.size() - filled);
            if (got < 0)
                return Failed(error);
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return true;
    }
    bool Hash(std::uint64_t offset, std::uint64_t count, std::uint64_t& hash, std::string& error) {
        std::string bytes;
        if (!Read(offset, count, bytes, error))
            return false;
        // Read takes a short result as success, but a hash over fewer bytes would describe another
        // stretch of text, so here it is an error.
        if (bytes.size() != count) {
            error = "Cannot read : " + m_path + ": the file is shorter than it was";
            return false;
        }
        hash = HashBytes(bytes);
        return true;
    }
    // PlanLogs looks for an unfinished last line only where this holds.
    bool Plain() const { return m_source->GetTextLength().has_value(); }

private:
    // Returns false in every case, so that a caller can set the message and leave in one
    // statement.
    bool Failed(std::string& error) {
        error = "Cannot read : " + m_path + ": " + ErrorText(m_source->GetError());
        return false;
    }
    std::unique_ptr<CLogSource> m_source;
    std::string m_path;
};

// Where the last whole line of [start, length) ends: after its LF, or after a
// lone CR that another byte follows (a CR last may be the start of a CR LF);
// `start` when no line ends there.
bool LastWholeLineEnd(CText& text, std::uint64_t start, std::uint64_t length, std::uint64_t& end,
                      std::string& error) {
    // Pieces of 64 KiB are read from the end backwards, so a large log costs only the pieces from
    // its last line end on, not a reading of all of it.
    constexpr std::uint64_t kStep = 1 << 16;
    std::uint64_t upTo = length;
    std::string bytes;
    while (upTo > start) {
        // The minimum keeps the last piece from reaching below `start`, and each piece ends where
        // the one before began. With `start` 0 and `length` 100000 the pieces are [34464, 100000)
        // and then [0, 34464).
        const std::uint64_t from = upTo - std::min(kStep, upTo - start);
        if (!text.Read(from, upTo - from, bytes, error))
            return false;
        for (std::size_t i = bytes.size(); i-- > 0;) {
            const std::uint64_t at = from + i;
            // Going backwards meets the LF of a CR LF before its CR, so the pair is not split. In
            // "ab", LF, "cd", CR, which is 6 bytes, the CR at 5 has no byte after it and is passed
            // over, and the LF at 2 gives an end of 3. The test uses the log offset, not the index
            // in the piece, so a CR that merely ends a piece is judged rightly.
            if (bytes[i] == '\n' || (bytes[i] == '\r' && at + 1 < length)) {
                end = at + 1;
                return true;
            }
        }
        upTo = from;
    }
    end = start;
    return true;
}

// Describes the text before `point`, so that Continues can recognise it in a later run. `text`
// must be the opened text of `path` and hold at least `point` bytes, or Hash fails. Without an
// identity, `volume` and `index` keep their defaults.
bool MarkOf(CText& text, const std::string& path, std::uint64_t point, CLogMark& mark,
            std::string& error) {
    mark = CLogMark();
    mark.path = path;
    if (const auto identity = IdentifyFile(path)) {
        mark.volume = identity->volume;
        mark.index = identity->index;
    }
    mark.point = point;
    // Head and tail may overlap. A point of 10000 gives the ranges [0, 4096) and [5904, 10000); a
    // point of 100 makes both cover the same 100 bytes.
    mark.headLength = std::min(point, kMarkBytes);
    mark.tailLength = std::min(point, kMarkBytes);
    return text.Hash(0, mark.headLength, mark.headHash, error) &&
           text.Hash(point - mark.tailLength, mark.tailLength, mark.tailHash, error);
}

// Whether the text of `length` bytes is that of `mark` read on.
bool Continues(CText& text, std::uint64_t length, const CLogMark& mark) {
    // A mark at 0 would match any log, since both its hashes cover nothing. The length comparisons
    // also keep `point - tailLength` below from wrapping around, which matters because the mark
    // comes from a file.
    if (mark.point == 0 || length < mark.point || mark.headLength > mark.point ||
        mark.tailLength > mark.point)
        return false;
    std::string ignored;
    std::uint64_t head = 0, tail = 0;
    // Path, volume and index are not compared, so a log that was renamed by rotation is still
    // found by its text. A read error counts as no match and its message is dropped.
    return text.Hash(0, mark.headLength, head, ignored) && head == mark.headHash &&
           text.Hash(mark.point - mark.tailLength, mark.tailLength, tail, ignored) &&
           tail == mark.tailHash;
}

Json DateJson(const std::array<int, 3>& date) {
    return Json::array({date[0], date[1], date[2]});
}

std::array<int, 3> DateFrom(const Json& json) {
    // The size is checked before the indexing, since operator[] on a const array checks no bounds.
    // The exception ends up in the catch of Decode, which reports damage.
    if (!json.is_array() || json.size() != 3)
        throw std::invalid_argument("date");
    return {json[0].get<int>(), json[1].get<int>(), json[2].get<int>()};
}

// The summary's figures by their names in the file.
template <class Summary, class Visit> void ForEachFigure(Summary& s, Visit visit) {
    // These strings are part of the state format: Decode looks each one up with at() and refuses a
    // state that lacks one. `visit` gets a reference to the field, so the same list serves to
    // read, to add and, with a const summary, to write.
    visit("linesRead", s.linesRead);
    visit("linesConsumedByLookAhead", s.linesConsumedByLookAhead);
    visit("linesOutsideDateWindow", s.linesOutsideDateWindow);
    visit("connectionsOpened", s.connectionsOpened);
    visit("connectionsRefused", s.connectionsRefused);
    visit("closingLines", s.closingLines);
    visit("transfersCounted", s.transfersCounted);
    visit("ignoredWithoutNumber", s.ignoredWithoutNumber);
    visit("ignoredNoOpenConnection", s.ignoredNoOpenConnection);
    visit("ignoredOtherSite", s.ignoredOtherSite);
    visit("otherLines", s.otherLines);
    visit("connectionsLeftOpen", s.connectionsLeftOpen);
    visit("linesCut", s.linesCut);
}

std::uint32_t Index(const Json& json, std::size_t bound) {
    // `bound` is exclusive: with 5 days, 4 passes and 5 throws. A negative number turns into a
    // huge unsigned one and is refused by the same comparison. Checking before the cast keeps a
    // large value from being cut down to a valid index.
    const auto value = json.get<std::uint64_t>();
    if (value >= bound)
        throw std::out_of_range("index");
    return static_cast<std::uint32_t>(value);
}

// The file names of one site as a state holds them: their bytes one after
// another, and each one's length and count.
struct CSiteNames {
    // Tells a site with an empty list from one without any; Decode refuses the latter.
    bool seen = false; // the site's "files" came
    // No separators: a name begins at the sum of the lengths before it. "a.txt" and "bc" are held
    // as "a.txtbc" with the lengths 5 and 2.
    std::string text;
    std::vector<std::uint32_t> lengths;
    // Runs parallel to `lengths`; the reader accepts a list only when both have the same size at
    // its end.
    std::vector<std::uint32_t> counts;
};

// Counts the names into `files`, which makes room for them first: a batch at
// a time, the slot of each name asked for before the batch is counted, so
// that the processor waits for memory once a batch rather than once a name.
void AddNames(CFileList& files, const CSiteNames& names) {
    files.Reserve(names.lengths.size(), names.text.size());
    constexpr std::size_t kBatch = 16;
    std::array<std::string_view, kBatch> batch;
    std::array<std::uint64_t, kBatch> hashes{};
    const std::string_view text = names.text;
    const std::size_t count = names.lengths.size();
    std::size_t at = 0;
    for (std::size_t first = 0; first < count; first += kBatch) {
        // The last batch may be smaller: 35 names go as 16, 16 and 3.
        const std::size_t size = std::min(kBatch, count - first);
        for (std::size_t i = 0; i < size; ++i) {
            // A view into `names.text`, not a copy, so `names` has to stay unchanged until the
            // batch has been counted.
            batch[i] = text.substr(at, names.lengths[first + i]);
            at += batch[i].size();
            hashes[i] = HashText(files.GetKey(), batch[i]);
            files.PrefetchSlot(hashes[i]);
        }
        // A loop of its own, so that the slots of the whole batch have been asked for before the
        // first is used. The hashes from above are passed on instead of being computed again; they
        // were made with the key of `files`, as its slots need.
        for (std::size_t i = 0; i < size; ++i)
            files.Add(batch[i], hashes[i], names.counts[first + i]);
    }
}

// Reads the CBOR of a state as it comes (nlohmann-json's SAX interface): the
// names and counts of each site's "files" go straight into its CSiteNames,
// everything else, which is small, into a tree.
class CStateReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json& Root() noexcept { return m_root; }
    std::vector<CSiteNames>& Names() noexcept { return m_names; }

    // A callback that returns false stops the parser, and Decode then reports damage. While
    // `m_files` is set only strings and unsigned numbers are taken, so any other kind of value
    // inside a site's "files" ends the reading.
    bool null() { return !m_files && Put(Json()); }
    bool boolean(bool value) { return !m_files && Put(Json(value)); }
    bool number_integer(number_integer_t value) { return !m_files && Put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) {
        // Outside "files" a number is an ordinary value. Inside, the lengths must be exactly one
        // ahead of the counts: after two names in a row they stand at 2 against 0, and the count
        // that follows is refused. So is a count before the first name.
        if (!m_files)
            return Put(Json(value));
        // A count, after its name.
        if (m_files->counts.size() + 1 != m_files->lengths.size() ||
            value > std::numeric_limits<std::uint32_t>::max())
            return false;
        m_files->counts.push_back(static_cast<std::uint32_t>(value));
        return true;
    }
    bool number_float(number_float_t value, const string_t&) {
        return !m_files && Put(Json(value));
    }
    bool string(string_t& value) {
        if (!m_files)
            return Put(Json(std::move(value)));
        // A name; the count that follows is checked to be its own.
        if (value.size() > std::numeric_limits<std::uint32_t>::max())
            return false;
        // Text and length are added together, which keeps the lengths summing up to the size of
        // the text.
        m_files->text += value;
        m_files->lengths.push_back(static_cast<std::uint32_t>(value.size()));
        return true;
    }
    bool binary(binary_t&) { return false; } // a state holds none
    bool start_object(std::size_t) { return !m_files && Open(Json::object()); }
    // Kept until the value arrives: Put stores the value under it, and start_array and Open
    // recognise "files" and "sites" by it. A nested map may overwrite it, since its parent's next
    // value brings a key of its own first.
    bool key(string_t& key) {
        m_key = std::move(key);
        return true;
    }
    // Matches a push made by Open, because no map can start while "files" are read.
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (m_files)
            return false;
        // Three open containers are the state, its "sites" and one site, so the "files" met here
        // are the site's own and not an equal key elsewhere.
        if (m_stack.size() == 3 && m_stack.back().where == Where::Site && m_key == "files") {
            CSiteNames& names = m_names.back();
            // A second list would be appended to the first one's names, so it is refused.
            if (names.seen)
                return false;
            names.seen = true;
            // Nothing is pushed on `m_stack` for this array, and the tree gets no "files" entry.
            // That is why end_array clears the pointer instead of popping.
            m_files = &names;
            return true;
        }
        return Open(Json::array());
    }
    bool end_array() {
        if (m_files) {
            // Catches a last name that has no count after it, which no later number would reveal.
            const bool whole = m_files->counts.size() == m_files->lengths.size();
            m_files = nullptr;
            return whole;
        }
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

private:
    // Where a map or array lies: the whole state, its "sites", one of them,
    // or elsewhere.
    enum class Where { Root, Sites, Site, Other };
    // `value` points into the tree under `m_root`. It stays valid while the container is open,
    // because its parent array takes no further element until then and so does not move it.
    struct COpen {
        Json* value;
        Where where;
    };

    Json* Put(Json&& value) {
        // The first value becomes the root whatever its type; Decode refuses all but a map.
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_stack.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // operator[] makes the entry for a new key and finds the present one otherwise, so of a
        // key that comes twice the later value stands.
        Json& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }
    bool Open(Json&& value) {
        // A state nests five deep; deeper is damage, and would only make the
        // library's reading, which recurses, go deeper.
        if (m_stack.size() >= kDeepest)
            return false;
        // The place of a container follows from its parent's place, so a key "sites" deeper in the
        // tree stays Other and cannot add to `m_names`.
        Where where = Where::Other;
        if (m_stack.empty())
            where = Where::Root;
        else if (m_stack.back().where == Where::Root && m_key == "sites" && value.is_array())
            where = Where::Sites;
        else if (m_stack.back().where == Where::Sites && value.is_object())
            where = Where::Site;
        // Added as the site opens, so `m_names.back()` belongs to the site being read and the
        // index of an entry is that of its site. Sites that are not maps add none, which Decode
        // notices by the differing numbers.
        if (where == Where::Site)
            m_names.emplace_back();
        m_stack.push_back({Put(std::move(value)), where});
        return true;
    }

    // The root counts as the first, so a ninth container open at the same time is refused.
    static constexpr std::size_t kDeepest = 8;

    Json m_root;
    std::vector<COpen> m_stack;
    string_t m_key;
    std::vector<CSiteNames> m_names; // one per site, in order
    // Points into `m_names`, which cannot grow while this is set, since no site can open inside
    // "files".
    CSiteNames* m_files = nullptr;   // while a site's "files" are read
};

// Appends the head of a CBOR item: its major type and the value or length
// that follows it, in the fewest bytes, as nlohmann-json writes it.
void AppendHead(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t value) {
    // The major type takes the top three bits, the low five hold a small value or tell how many
    // bytes follow. For a text of 23 bytes the head is 0x77 alone; for 24 it is 0x78 0x18; for 500
    // it is 0x79 0x01 0xF4.
    const std::uint8_t type = static_cast<std::uint8_t>(major << 5);
    int bytes = 0;
    if (value < 24) {
        out.push_back(static_cast<std::uint8_t>(type | value));
        return;
    }
    if (value <= 0xFF) {
        out.push_back(type | 24);
        bytes = 1;
    } else if (value <= 0xFFFF) {
        out.push_back(type | 25);
        bytes = 2;
    } else if (value <= 0xFFFFFFFF) {
        out.push_back(type | 26);
        bytes = 4;
    } else {
        out.push_back(type | 27);
        bytes = 8;
    }
    // CBOR wants the highest byte first, whatever the order of the machine.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The major types as the CBOR standard numbers them.
constexpr std::uint8_t kCborUnsigned = 0;
constexpr std::uint8_t kCborText = 3;
constexpr std::uint8_t kCborArray = 4;
constexpr std::uint8_t kCborMap = 5;

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
    AppendHead(out, kCborText, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Appends the map `json` as nlohmann-json writes it, its keys in order, the
// value of the key `special` by `write` instead.
template <class Write>
void AppendMap(std::vector<std::uint8_t>& out, const Json& json, std::string_view special,
               Write write) {
    // The size counts `special` too, so `json` must hold that key, with any value as a
    // placeholder. `write` has to append exactly one CBOR item, or all that follows is read
    // wrongly.
    AppendHead(out, kCborMap, json.size());
    for (const auto& [key, value] : json.items()) {
        AppendText(out, key);
        if (key == special)
            write();
        else
            Json::to_cbor(value, out);
    }
}

// A site's hours as one entry [cell, kbDownloaded, kbUploaded, downloads,
// uploads, connections] per cell that has figures: cells 0 to 23 are the
// hours of every day, 24 + 24 * weekday + hour those of a weekday.
constexpr std::size_t kHourCells = CSiteHours::kHours * (1 + CSiteHours::kWeekdays);

template <class Hours> auto& HourCell(Hours& hours, std::size_t cell) {
    // A template so that it serves const and changeable hours alike. `cell` must be below
    // `kHourCells`. Weekday 2 at hour 5 is cell 24 + 48 + 5 = 77; taking off 24 leaves 53, and 53
    // / 24 = 2 with remainder 5 leads back to it.
    if (cell < CSiteHours::kHours)
        return hours.m_byHour[cell];
    cell -= CSiteHours::kHours;
    return hours.m_byWeekday[cell / CSiteHours::kHours][cell % CSiteHours::kHours];
}

Json EncodeHours(const CSiteHours& hours) {
    Json entries = Json::array();
    for (std::size_t cell = 0; cell < kHourCells; ++cell) {
        const CHourStats& f = HourCell(hours, cell);
        // A cell without figures is left out, and as each entry names its cell, AddHours needs no
        // placeholder for it.
        if (!f.IsEmpty())
            entries.push_back(Json::array({cell, f.m_kbDownloaded, f.m_kbUploaded, f.m_downloads,
                                           f.m_uploads, f.m_connections}));
    }
    return entries;
}

// Adds the hours of a site's record, if it has any (a state of an earlier
// version has none), to `site`.
void AddHours(CSiteStats& site, const Json& record) {
    // Asked first because operator[] on a const tree may not be used with a missing key.
    if (!record.contains("hours"))
        return;
    for (const Json& entry : record["hours"]) {
        if (entry.size() != 6)
            throw std::invalid_argument("hours");
        CHourStats f;
        f.m_kbDownloaded = entry[1].get<double>();
        f.m_kbUploaded = entry[2].get<double>();
        f.m_downloads = entry[3].get<std::uint32_t>();
        f.m_uploads = entry[4].get<std::uint32_t>();
        f.m_connections = entry[5].get<std::uint32_t>();
        // The cell comes from the file and is used as an array index, so it is checked against the
        // number of cells before HourCell sees it.
        const std::uint32_t cell = Index(entry[0], kHourCells);
        // Made only when an entry comes, so a site with an empty list stays without hours. Adding
        // rather than assigning lets the same function fill a new site and merge into an existing
        // one.
        if (!site.m_hours)
            site.m_hours = std::make_unique<CSiteHours>();
        HourCell(*site.m_hours, cell).Add(f);
    }
}

// A site's transfers as [downloads, uploads, timed, untimed, seconds,
// timedBytes, [seconds, ...], [rate, ...], [largest...], [slowest...]],
// each listed transfer as [name, sent, bytes, seconds, day, timeOfDay, order].
Json EncodeTransfers(const CSiteTransfers& transfers) {
    const CSiteTransfers::CParts parts = transfers.Parts();
    const auto list = [](const std::vector<CTransferEntry>& entries) {
        Json out = Json::array();
        for (const CTransferEntry& e : entries)
            out.push_back(
                Json::array({e.name, e.sent, e.bytes, e.seconds, e.day, e.timeOfDay, e.order}));
        return out;
    };
    // AddTransfers reads these values by position, so a change of their order or number has to be
    // made in both places, and it changes the format.
    return Json::array({parts.downloads, parts.uploads, parts.timed, parts.untimed, parts.seconds,
                        parts.timedBytes, parts.secondsList, parts.rates, list(parts.largest),
                        list(parts.slowest)});
}

// Adds the transfers of a site's record, if it has any, to `site`; `dayOf`
// gives the index in the run's day table of a day index of the record's, and
// the record's transfers come `before` transfers after the run's first.
template <class DayOf>
void AddTransfers(CSiteStats& site, const Json& record, DayOf dayOf, std::uint64_t before = 0) {
    if (!record.contains("transfers"))
        return;
    const Json& t = record["transfers"];
    // The fixed size makes the positions 0 to 9 below valid, since indexing a const array checks
    // no bounds.
    if (t.size() != 10)
        throw std::invalid_argument("transfers");
    CSiteTransfers::CParts parts;
    parts.downloads = t[0].get<std::uint64_t>();
    parts.uploads = t[1].get<std::uint64_t>();
    parts.timed = t[2].get<std::uint64_t>();
    parts.untimed = t[3].get<std::uint64_t>();
    parts.seconds = t[4].get<std::uint64_t>();
    parts.timedBytes = t[5].get<double>();
    for (const Json& seconds : t[6])
        parts.secondsList.push_back(seconds.get<std::uint32_t>());
    for (const Json& rate : t[7])
        parts.rates.push_back(rate.get<double>());
    const auto list = [&](const Json& entries, std::vector<CTransferEntry>& out) {
        for (const Json& e : entries) {
            if (e.size() != 7)
                throw std::invalid_argument("transfer");
            // The day goes through `dayOf`, as its index may differ between the state and the run.
            // `before` shifts the order: after 100 earlier transfers, the one with order 5 becomes
            // 105, so it sorts behind all of them.
            out.push_back({e[0].get<std::string>(), e[1].get<bool>(), e[2].get<double>(),
                           e[3].get<std::int64_t>(), dayOf(e[4]), e[5].get<int>(),
                           before + e[6].get<std::uint64_t>()});
        }
    };
    list(t[8], parts.largest);
    list(t[9], parts.slowest);
    // The parts are complete by now, so a damaged entry throws before the site is touched.
    if (!site.m_transfers)
        site.m_transfers = std::make_unique<CSiteTransfers>();
    site.m_transfers->Add(parts);
}

// A site's sessions as [untimed, open, peak, peak day (a day number, or
// null), peak time of day (-1 when unknown), [seconds, ...]].
Json EncodeSessions(const CSiteSessions& sessions) {
    const CSiteSessions::CParts parts = sessions.Parts();
    return Json::array({parts.untimed, parts.open, parts.peak,
                        parts.peakDay == kUnknownDay ? Json() : Json(parts.peakDay), parts.peakTime,
                        parts.lengths});
}

// Adds the sessions of a site's record to `site`. A record without them (of
// a state that kept none) has the site's connections that the state leaves
// open, `open`, as its only sessions: open since an unknown moment, their
// number its peak, reached at an unknown moment.
void AddSessions(CSiteStats& site, const Json& record, std::uint64_t open) {
    CSiteSessions::CParts parts;
    if (record.contains("sessions")) {
        const Json& s = record["sessions"];
        if (s.size() != 6)
            throw std::invalid_argument("sessions");
        parts.untimed = s[0].get<std::uint64_t>();
        parts.open = s[1].get<std::uint64_t>();
        parts.peak = s[2].get<std::uint64_t>();
        parts.peakDay = s[3].is_null() ? kUnknownDay : s[3].get<std::int64_t>();
        parts.peakTime = s[4].get<int>();
        // -1 stands for an unknown time; known ones are the seconds of a day, 0 to 86399.
        if (parts.peakTime < -1 || parts.peakTime >= 86400)
            throw std::invalid_argument("sessions");
        for (const Json& seconds : s[5])
            parts.lengths.push_back(seconds.get<std::uint64_t>());
    } else {
        // Without open connections the site gets no sessions object at all. Decode passes 0 for
        // its check, so an older record simply passes there.
        if (open == 0)
            return;
        parts.open = open;
        parts.peak = open;
    }
    if (!site.m_sessions)
        site.m_sessions = std::make_unique<CSiteSessions>();
    site.m_sessions->Add(parts);
}

// Adds the received files of a site's record, [name, count, ...], if it has
// any, to `site`.
void AddUploads(CSiteStats& site, const Json& record, const CHashKey& key) {
    if (!record.contains("uploads"))
        return;
    const Json& uploads = record["uploads"];
    // Names and counts alternate, so an odd number of elements means one of them is missing and `i
    // + 1` below would run past the end.
    if (!uploads.is_array() || uploads.size() % 2 != 0)
        throw std::invalid_argument("uploads");
    // Made even for an empty list, so a site that had a list of received files when it was saved
    // has one again afterwards.
    if (!site.m_uploads)
        site.m_uploads = std::make_unique<CFileList>(key);
    for (std::size_t i = 0; i < uploads.size(); i += 2) {
        // get_ref gives the string without a copy and throws when the element is none.
        const std::string& name = uploads[i].get_ref<const std::string&>();
        site.m_uploads->Add(name, HashText(key, name), uploads[i + 1].get<std::uint32_t>());
    }
}

// The connections that a state leaves open, per site index.
std::vector<std::uint64_t> OpenPerSite(const Json& json) {
    // "connections" alternates number and site index, hence the start at 1 and the step of 2. With
    // three sites, [17, 0, 18, 0, 19, 2] gives 2, 0 and 1. Decode has checked that each index is
    // below the number of sites.
    std::vector<std::uint64_t> open(json["sites"].size(), 0);
    const Json& connections = json["connections"];
    for (std::size_t i = 1; i < connections.size(); i += 2)
        ++open[connections[i].get<std::uint32_t>()];
    return open;
}

} // namespace

std::string CStateSettings::Describe() const {
    // Gives for instance "all sites, file names counted, dates 2004-01-05 to 2004-02-01", from the
    // dates {2004, 1, 5} and {2004, 2, 1}.
    std::string text = allSites ? "all sites" : "site " + site;
    text += saveNames ? ", file names counted" : ", no file names";
    if (noDateFilter) {
        text += ", all dates";
    } else {
        const auto date = [](const std::array<int, 3>& d) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d[0], d[1], d[2]);
            return std::string(buffer);
        };
        text += ", dates " + date(from) + " to " + date(to);
    }
    return text;
}

struct CRunState::CFigures {
    Json json;                     // all but the file names
    std::vector<CSiteNames> names; // the file names of each site
};

// Defaulted here, below CFigures, because the owning pointer to it needs the complete type to
// delete or move it.
CRunState::CRunState() = default;
CRunState::~CRunState() = default;
CRunState::CRunState(CRunState&&) noexcept = default;
CRunState& CRunState::operator=(CRunState&&) noexcept = default;

bool CRunState::Decode(const std::vector<std::uint8_t>& bytes, std::string& error) {
    CStateReader reader;
    // The last argument asks for the input to be used up, so bytes after the state count as damage
    // as well.
    const bool parsed = Json::sax_parse(bytes, &reader, Json::input_format_t::cbor, true);
    Json& json = reader.Root();
    if (!parsed || !json.is_object()) {
        error = "it is damaged or not a state file";
        return false;
    }
    // at() and get() throw on a missing key or a wrong type, and the checks below throw exceptions
    // of their own. The catch turns them all into one message, so nothing has to be tested step by
    // step.
    try {
        if (json.at("format").get<std::string>() != kFormatName) {
            error = "it is not a state file";
            return false;
        }
        const int version = json.at("version").get<int>();
        if (version > kVersion || version < 1) {
            error = "it is of version " + std::to_string(version) + ", and this program reads " +
                    std::to_string(kVersion) + " and older";
            return false;
        }
        const Json& settings = json.at("settings");
        m_settings.allSites = settings.at("allSites").get<bool>();
        m_settings.site = settings.at("site").get<std::string>();
        m_settings.saveNames = settings.at("saveNames").get<bool>();
        // A state that does not say counted none.
        m_settings.timeFigures =
            settings.contains("timeFigures") && settings.at("timeFigures").get<bool>();
        m_settings.noDateFilter = settings.at("noDateFilter").get<bool>();
        m_settings.from = DateFrom(settings.at("from"));
        m_settings.to = DateFrom(settings.at("to"));
        m_logs.clear();
        for (const Json& log : json.at("logs")) {
            CLogMark mark;
            mark.path = log.at("path").get<std::string>();
            mark.volume = log.at("volume").get<std::uint64_t>();
            mark.index = log.at("index").get<std::uint64_t>();
            mark.point = log.at("point").get<std::uint64_t>();
            mark.headLength = log.at("headLength").get<std::uint64_t>();
            mark.headHash = log.at("headHash").get<std::uint64_t>();
            mark.tailLength = log.at("tailLength").get<std::uint64_t>();
            mark.tailHash = log.at("tailHash").get<std::uint64_t>();
            m_logs.push_back(std::move(mark));
        }
        m_lines = CStateLines();
        if (!json.at("firstLine").is_null())
            m_lines.first = json.at("firstLine").get<std::string>();
        if (!json.at("lastLine").is_null())
            m_lines.last = json.at("lastLine").get<std::string>();
        // The figures are checked now and put into a run's lists later.
        CRunSummary summary;
        // Writes into a summary that is thrown away: only the presence and type of each figure
        // matter here.
        ForEachFigure(summary, [&](const char* name, std::uint64_t& value) {
            value = json.at("summary").at(name).get<std::uint64_t>();
        });
        const Json& findings = json.at("findings");
        findings.at("serverLayout").get<bool>();
        findings.at("moreOtherSites").get<bool>();
        for (const Json& site : findings.at("otherSites"))
            site.get<std::string>();
        // The number of days is the bound for each day index in the sites and in "pending".
        const std::size_t days = json.at("days").size();
        for (const Json& day : json.at("days"))
            day.get<std::int64_t>();
        const std::size_t sites = json.at("sites").size();
        const std::vector<CSiteNames>& names = reader.Names();
        // The reader makes one entry of names per site map, and Restore and MergeInto pair the two
        // lists by index, so their sizes must agree.
        if (!json.at("sites").is_array() || names.size() != sites)
            throw std::invalid_argument("sites");
        for (const CSiteNames& site : names)
            if (!site.seen)
                throw std::invalid_argument("files");
        for (const Json& site : json.at("sites")) {
            site.at("address").get<std::string>();
            site.at("kbDownloaded").get<double>();
            site.at("kbUploaded").get<double>();
            site.at("visitors").get<std::uint32_t>();
            site.at("anonymous").get<std::uint32_t>();
            for (const Json& day : site.at("days")) {
                if (day.size() != 7)
                    throw std::invalid_argument("day");
                Index(day[0], days);
                day[1].get<double>();
                day[2].get<double>();
                for (int i = 3; i < 7; ++i)
                    day[i].get<std::uint32_t>();
            }
            // A throwaway site takes the optional parts through the same functions that Restore
            // and MergeInto use, so what passes here can be read there. The day lookup is a bounds
            // check, which those two do not repeat.
            CSiteStats check("");
            AddHours(check, site);
            AddTransfers(check, site, [&](const Json& day) { return Index(day, days); });
            AddSessions(check, site, 0);
            AddUploads(check, site, CHashKey::Process());
        }
        const Json& connections = json.at("connections");
        if (connections.size() % 2 != 0)
            throw std::invalid_argument("connections");
        for (std::size_t i = 0; i < connections.size(); i += 2) {
            connections[i].get<std::int32_t>();
            Index(connections[i + 1], sites);
        }
        if (json.contains("connectionStarts")) {
            const Json& starts = json["connectionStarts"];
            // One start per connection, while "connections" has two elements for each. Three open
            // connections make 6 elements and 3 starts.
            if (!starts.is_array() || starts.size() * 2 != connections.size())
                throw std::invalid_argument("connectionStarts");
            for (const Json& start : starts)
                if (!start.is_null())
                    start.get<std::int64_t>();
        }
        const Json& pending = json.at("pending");
        if (!pending.is_null()) {
            if (pending.size() != 2)
                throw std::invalid_argument("pending");
            Index(pending[0], sites);
            Index(pending[1], days);
        }
    } catch (const std::exception&) {
        error = "it is damaged";
        return false;
    }
    // Set last, so the figures of a failed decoding never become those that Restore and MergeInto
    // use.
    m_figures = std::make_unique<CFigures>();
    m_figures->json = std::move(json);
    m_figures->names = std::move(reader.Names());
    return true;
}

bool CRunState::Load(const std::string& path, std::string& error) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        error = ErrorText(file.GetError());
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        // Read reports the end with 0 and a failure with a negative number, so only a 0 leads on
        // to Decode. The message names no path; that is left to the caller.
        const std::int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0) {
            error = ErrorText(file.GetError());
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return Decode(bytes, error);
}

void CRunState::Restore(CAccumulator& stats) const {
    const Json& json = m_figures->json;
    ForEachFigure(stats.Summary(), [&](const char* name, std::uint64_t& value) {
        value = json["summary"][name].get<std::uint64_t>();
    });
    CRunFindings& findings = stats.Findings();
    findings.serverLayout = json["findings"]["serverLayout"].get<bool>();
    findings.moreOtherSites = json["findings"]["moreOtherSites"].get<bool>();
    findings.otherSites.clear();
    for (const Json& site : json["findings"]["otherSites"])
        findings.otherSites.push_back(site.get<std::string>());
    // Entered in the order of the state. Into an empty day table the days thus get the indexes
    // they had, and the day numbers in the records below are used unchanged.
    for (const Json& day : json["days"])
        stats.m_dayTable.IndexOf(day.get<std::int64_t>());
    const CHashKey& key = stats.m_sites.GetKey();
    const std::vector<std::uint64_t> open = OpenPerSite(json);
    std::size_t index = 0;
    // Sites are added in the state's order for the same reason: "connections" and "pending" refer
    // to them by index. `stats` must therefore have no sites yet.
    for (const Json& record : json["sites"]) {
        auto site = std::make_unique<CSiteStats>(record["address"].get<std::string>(), key);
        site->m_kbDownloaded = record["kbDownloaded"].get<double>();
        site->m_kbUploaded = record["kbUploaded"].get<double>();
        site->m_visitors = record["visitors"].get<std::uint32_t>();
        site->m_anonymous = record["anonymous"].get<std::uint32_t>();
        for (const Json& day : record["days"]) {
            CDayStats& figures = site->m_days.At(day[0].get<std::uint32_t>());
            figures.m_kbDownloaded = day[1].get<double>();
            figures.m_kbUploaded = day[2].get<double>();
            figures.m_downloads = day[3].get<std::uint32_t>();
            figures.m_uploads = day[4].get<std::uint32_t>();
            figures.m_visitors = day[5].get<std::uint32_t>();
            figures.m_anonymous = day[6].get<std::uint32_t>();
        }
        AddHours(*site, record);
        AddTransfers(*site, record, [](const Json& day) { return day.get<std::uint32_t>(); });
        if (m_settings.timeFigures)
            AddSessions(*site, record, open[index]);
        AddUploads(*site, record, key);
        // The index advances only here, after it served for the open connections of the same site.
        AddNames(site->m_files, m_figures->names[index++]);
        stats.m_sites.AddHead(std::move(site));
    }
    const Json& connections = json["connections"];
    for (std::size_t i = 0; i < connections.size(); i += 2)
        stats.m_connections.Add(
            {connections[i].get<std::int32_t>(), connections[i + 1].get<std::uint32_t>()});
    // A connection whose start the state does not tell began at an unknown
    // moment: its session, when it closes, is untimed.
    if (json.contains("connectionStarts")) {
        const Json& starts = json["connectionStarts"];
        for (std::size_t i = 0; i < starts.size(); ++i)
            if (!starts[i].is_null())
                stats.SessionStarts().Set(connections[2 * i].get<std::int32_t>(),
                                          starts[i].get<std::int64_t>());
    }
    // Handed on even when there is none, so Resume runs for each restored state, and as the last
    // step, when sites and days are in place.
    std::optional<CPendingVisitor> pending;
    if (!json["pending"].is_null())
        pending = CPendingVisitor{json["pending"][0].get<std::uint32_t>(),
                                  json["pending"][1].get<std::uint32_t>()};
    stats.Resume(pending);
}

void CRunState::MergeInto(CAccumulator& stats) const {
    const Json& json = m_figures->json;
    // This state's transfers come after those of the states merged before.
    const std::uint64_t transfersBefore = stats.Summary().transfersCounted;
    // Has to come after `transfersBefore` was taken: the sum made here already includes this
    // state's own transfers and would shift their order too far.
    ForEachFigure(stats.Summary(), [&](const char* name, std::uint64_t& value) {
        value += json["summary"][name].get<std::uint64_t>();
    });
    CRunFindings& findings = stats.Findings();
    findings.serverLayout = findings.serverLayout || json["findings"]["serverLayout"].get<bool>();
    findings.moreOtherSites =
        findings.moreOtherSites || json["findings"]["moreOtherSites"].get<bool>();
    for (const Json& site : json["findings"]["otherSites"]) {
        const std::string address = site.get<std::string>();
        auto& sites = findings.otherSites;
        // Each address is listed once, however many states name it. Past `kOtherSites` new ones
        // are dropped and only the flag tells of them.
        if (std::find(sites.begin(), sites.end(), address) != sites.end())
            continue;
        if (sites.size() < CRunFindings::kOtherSites)
            sites.push_back(address);
        else
            findings.moreOtherSites = true;
    }
    // This state's days by their index in the merged table.
    std::vector<std::uint32_t> days;
    // Maps this state's day indexes to those of `stats`. If its day 0 stands at index 4 of the
    // merged table, `days[0]` is 4, and the figures and transfers of that day go there.
    for (const Json& day : json["days"])
        days.push_back(stats.m_dayTable.IndexOf(day.get<std::int64_t>()));
    const std::vector<std::uint64_t> open = OpenPerSite(json);
    std::size_t ordinal = 0;
    for (const Json& record : json["sites"]) {
        const std::string& address = record["address"].get_ref<const std::string&>();
        // A site known from an earlier state is added to, a new one starts from nothing; either
        // way the sums below apply. Open connections and a pending visitor are not carried over,
        // apart from the open sessions that AddSessions counts.
        CSiteStats* site = stats.m_sites.Find(address);
        if (!site) {
            const std::uint32_t index = stats.m_sites.AddHead(
                std::make_unique<CSiteStats>(address, stats.m_sites.GetKey()));
            site = &stats.m_sites.GetByIndex(index);
        }
        site->m_kbDownloaded += record["kbDownloaded"].get<double>();
        site->m_kbUploaded += record["kbUploaded"].get<double>();
        site->m_visitors += record["visitors"].get<std::uint32_t>();
        site->m_anonymous += record["anonymous"].get<std::uint32_t>();
        for (const Json& day : record["days"]) {
            CDayStats figures;
            figures.m_kbDownloaded = day[1].get<double>();
            figures.m_kbUploaded = day[2].get<double>();
            figures.m_downloads = day[3].get<std::uint32_t>();
            figures.m_uploads = day[4].get<std::uint32_t>();
            figures.m_visitors = day[5].get<std::uint32_t>();
            figures.m_anonymous = day[6].get<std::uint32_t>();
            site->m_days.At(days[day[0].get<std::uint32_t>()]).Add(figures);
        }
        AddHours(*site, record);
        AddTransfers(
            *site, record, [&](const Json& day) { return days[day.get<std::uint32_t>()]; },
            transfersBefore);
        if (m_settings.timeFigures)
            AddSessions(*site, record, open[ordinal]);
        AddUploads(*site, record, stats.m_sites.GetKey());
        AddNames(site->m_files, m_figures->names[ordinal++]);
    }
}

std::vector<std::uint8_t> EncodeState(const CStateSettings& settings,
                                      const std::vector<CLogMark>& logs, const CStateLines& lines,
                                      const CAccumulator& stats) {
    // Filled as a tree, except for the sites. Decode looks up most of these keys with at(), so
    // leaving one out makes the state unreadable.
    Json json = Json::object();
    json["format"] = kFormatName;
    json["version"] = CRunState::kVersion;
    json["settings"] = {{"allSites", settings.allSites},   {"site", settings.site},
                        {"saveNames", settings.saveNames}, {"noDateFilter", settings.noDateFilter},
                        {"from", DateJson(settings.from)}, {"to", DateJson(settings.to)}};
    // Said only where they were, so that the state of a run without them is
    // as it always was.
    if (settings.timeFigures)
        json["settings"]["timeFigures"] = true;
    Json logList = Json::array();
    for (const CLogMark& mark : logs)
        logList.push_back({{"path", mark.path},
                           {"volume", mark.volume},
                           {"index", mark.index},
                           {"point", mark.point},
                           {"headLength", mark.headLength},
                           {"headHash", mark.headHash},
                           {"tailLength", mark.tailLength},
                           {"tailHash", mark.tailHash}});
    json["logs"] = std::move(logList);
    json["firstLine"] = lines.first ? Json(*lines.first) : Json();
    json["lastLine"] = lines.last ? Json(*lines.last) : Json();
    Json summary = Json::object();
    ForEachFigure(stats.Summary(),
                  [&](const char* name, const std::uint64_t& value) { summary[name] = value; });
    json["summary"] = std::move(summary);
    const CRunFindings& findings = stats.Findings();
    json["findings"] = {{"serverLayout", findings.serverLayout},
                        {"otherSites", findings.otherSites},
                        {"moreOtherSites", findings.moreOtherSites}};
    Json days = Json::array();
    for (std::size_t i = 0; i < stats.m_dayTable.GetCount(); ++i)
        days.push_back(stats.m_dayTable.GetDay(static_cast<std::uint32_t>(i)));
    json["days"] = std::move(days);
    // The sites and their names are written as they are visited, not made
    // into a tree first: a site may have millions of names.
    json["sites"] = nullptr;
    // Number and site index alternate in one flat array, which OpenPerSite and Restore step
    // through in twos.
    Json connections = Json::array();
    for (const CConnectionEntry& entry : stats.m_connections.Entries()) {
        connections.push_back(entry.m_number);
        connections.push_back(entry.m_site);
    }
    json["connections"] = std::move(connections);
    if (settings.timeFigures) {
        Json starts = Json::array();
        // Goes through the same entries in the same order as above, since Restore pairs start i
        // with the connection number at 2 * i.
        for (const CConnectionEntry& entry : stats.m_connections.Entries()) {
            const std::int64_t* start = stats.SessionStarts().Find(entry.m_number);
            // A start that is missing and one that is marked as unknown are both written as null,
            // and Restore sets no start for either.
            const bool known = start && *start != kUnknownMoment;
            starts.push_back(known ? Json(*start) : Json());
        }
        json["connectionStarts"] = std::move(starts);
    }
    const auto& pending = stats.PendingVisitor();
    json["pending"] = pending ? Json::array({pending->site, pending->day}) : Json();
    std::vector<std::uint8_t> out;
    // The placeholder "sites" gives the key its place in the map and its part in the count; its
    // value is written by the function here.
    AppendMap(out, json, "sites", [&] {
        const std::size_t sites = stats.m_sites.GetCount();
        AppendHead(out, kCborArray, sites);
        for (std::size_t i = 0; i < sites; ++i) {
            // By index, not by address, because the connections and the pending visitor refer to
            // sites by these numbers.
            const CSiteStats& site = stats.m_sites.GetByIndex(static_cast<std::uint32_t>(i));
            Json siteDays = Json::array();
            for (const CSiteDays::CEntry& entry : site.m_days.Entries()) {
                const CDayStats& d = entry.figures;
                siteDays.push_back(
                    Json::array({entry.index, d.m_kbDownloaded, d.m_kbUploaded, d.m_downloads,
                                 d.m_uploads, d.m_visitors, d.m_anonymous}));
            }
            Json record = {{"address", site.m_address},
                           {"kbDownloaded", site.m_kbDownloaded},
                           {"kbUploaded", site.m_kbUploaded},
                           {"visitors", site.m_visitors},
                           {"anonymous", site.m_anonymous},
                           {"days", std::move(siteDays)},
                           {"files", nullptr}};
            if (site.m_hours)
                record["hours"] = EncodeHours(*site.m_hours);
            if (site.m_transfers)
                record["transfers"] = EncodeTransfers(*site.m_transfers);
            if (site.m_sessions)
                record["sessions"] = EncodeSessions(*site.m_sessions);
            // Written whenever the list exists, even if empty, so that its presence survives a
            // saving and loading.
            if (site.m_uploads) {
                Json uploads = Json::array();
                site.m_uploads->ForEachName([&](std::string_view name, std::uint32_t count) {
                    uploads.push_back(std::string(name));
                    uploads.push_back(count);
                });
                record["uploads"] = std::move(uploads);
            }
            AppendMap(out, record, "files", [&] {
                // The array's length stands before its contents: two elements for each name.
                // ForEachName therefore has to visit exactly `size()` names, and nothing else may
                // be appended in between.
                AppendHead(out, kCborArray, 2 * site.m_files.size());
                site.m_files.ForEachName([&](std::string_view name, std::uint32_t count) {
                    AppendText(out, name);
                    AppendHead(out, kCborUnsigned, count);
                });
            });
        }
    });
    return out;
}

bool SaveStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::error_code& error) {
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeReplace)) {
        error = file.GetError();
        return false;
    }
    // The file counts as saved only when Close succeeds too. The error is fetched before Discard,
    // so that cleaning up cannot replace it.
    if (!file.Write(bytes.data(), bytes.size()) || !file.Close()) {
        error = file.GetError();
        file.Discard();
        return false;
    }
    return true;
}

bool PlanLogs(const std::vector<std::string>& paths, const std::vector<CLogMark>& saved,
              CLogPlan& plan, std::string& error) {
    // Starts from an empty plan, so nothing of an earlier one remains. `paths` must name at least
    // one log, as the code below takes the last one.
    plan = CLogPlan();
    const std::size_t count = paths.size();
    // For each log, the offset up to which it was read before (0 when no mark fits) and the offset
    // up to which this run reads.
    std::vector<std::uint64_t> starts(count, 0), ends(count, 0);
    std::vector<bool> used(saved.size(), false);
    std::vector<CText> texts(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (paths[i] == "-") {
            error = "a saved state goes on from log files, not from standard input";
            return false;
        }
        const auto identity = IdentifyFile(paths[i]);
        if (identity && !identity->regular) {
            error = "a saved state goes on from log files, and " + paths[i] + " is none";
            return false;
        }
        CText& text = texts[i];
        std::uint64_t length = 0;
        if (!text.Open(paths[i], error) || !text.Length(length, error))
            return false;
        for (std::size_t m = 0; m < saved.size(); ++m) {
            // A mark is used up by the first log it fits, so two copies of one log cannot both go
            // on from it. Of several fitting marks the first saved one is taken.
            if (!used[m] && Continues(text, length, saved[m])) {
                used[m] = true;
                starts[i] = saved[m].point;
                break;
            }
        }
        ends[i] = length;
    }
    // The last log may end in a line still being written: it is held back.
    CText& last = texts[count - 1];
    const std::uint64_t lastLength = ends[count - 1];
    // Only the last log is treated so; the others are read to their ends. A compressed last log is
    // taken whole as well.
    if (last.Plain()) {
        std::uint64_t end = 0;
        if (!LastWholeLineEnd(last, starts[count - 1], lastLength, end, error))
            return false;
        const std::uint64_t rest = lastLength - end;
        // Tells that the held back line is longer than the limit, in which case only its first
        // `kMaxLineLength` bytes are read below.
        plan.heldBackCut = rest > CLogFile::kMaxLineLength;
        if (rest > 0 && !last.Read(end, std::min<std::uint64_t>(rest, CLogFile::kMaxLineLength),
                                   plan.heldBack, error))
            return false;
        // Lowers the end to the last whole line. The mark made from it stops there too, so the
        // next run reads the held back line again from its beginning.
        ends[count - 1] = end;
    }
    // When no log has new lines, the last one stays chosen. Its start equals its end, so the plan
    // names a log but leaves nothing to read.
    std::size_t first = count - 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (starts[i] < ends[i]) {
            first = i;
            break;
        }
    }
    // The plan has one start offset, for the first log read, so each later one must be read from
    // its beginning. With the marks at 100 of 150 bytes in the first log and at 40 in the second,
    // the second is refused.
    for (std::size_t i = first + 1; i < count; ++i) {
        if (starts[i] > 0) {
            error = paths[i] + " was read in part before, yet comes after a log with new lines; "
                               "name the rotated logs oldest first";
            return false;
        }
    }
    // Logs before `first` have nothing new and are left out, but they still get marks below, so
    // the next run recognises them.
    plan.read.assign(paths.begin() + static_cast<std::ptrdiff_t>(first), paths.end());
    plan.start = starts[first];
    plan.lastLength = ends[count - 1];
    for (std::size_t i = 0; i < count; ++i) {
        // A log without any whole text yet gets no mark, as Continues accepts none at 0.
        if (ends[i] == 0)
            continue;
        CLogMark mark;
        if (!MarkOf(texts[i], paths[i], ends[i], mark, error))
            return false;
        plan.marks.push_back(std::move(mark));
    }
    return true;
}

} // namespace orvelle
