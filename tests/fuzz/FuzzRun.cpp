// A whole analysis run on any log, with settings taken from the first bytes
// of the input, against the reference run (tests/model): it reads the bytes
// with the line-end rule, follows the connections and builds the report text
// that the run must write, byte for byte, and the days of the JSON form. The
// run is made on the run's own thread and with one to three reader threads.
//
// Input: ten setting bytes, then the log.
//   0  bit 0 all sites, bit 1 save names, bit 2 no date filter, bits 3-4 what
//      happens at one message dispatch (nothing, Stop, the log grows, the log
//      shrinks to half), bit 5 the To date left empty, bit 6 an empty site text,
//      bit 7 the report as JSON
//   1  the dispatch at which it happens (1 to 256)
//   2-7 the From month, day and year, the To month, day and year
//   8  which local address of the log the site text names
//   9  a padding before the log that moves it across the reader's first refill
//      (top bit set: bits 0-1 its kind, bits 2-6 its length)
#include "fuzz/FuzzSupport.h"
#include "model/ReferenceLog.h"
#include "model/ReferenceRun.h"
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvelle::fuzz {

namespace {

constexpr std::time_t kNow = 1797858309; // 21 December 2026, 13:05:09 UTC
const std::string kNotice = "Per-site traffic of an FTP server log";

enum class Action { None, Stop, Grow, Shrink };

// The run's settings, and how the input chose them.
struct CSettings : model::CReferenceSettings {
    Action action;
    int actionAt;
    bool emptySite;
    bool json;
    std::uint8_t siteChoice;
    std::uint8_t padding;
};

constexpr ControlId kFieldIds[6] = {ControlId::FromMonth, ControlId::FromDay, ControlId::FromYear,
                                    ControlId::ToMonth,   ControlId::ToDay,   ControlId::ToYear};

// The least a window must do: answer the settings, keep track of the
// controls' states and the messages, and act at one dispatch.
class CMinimalWindow final : public CAnalyzerWindow {
public:
    CMinimalWindow(const CSettings& settings, std::string site)
        : m_settings(settings), m_site(std::move(site)) {}

    bool IsChecked(ControlId id) override {
        switch (id) {
        case ControlId::AllSites:
            return m_settings.allSites;
        case ControlId::SaveNames:
            return m_settings.saveNames;
        case ControlId::NoDateFilter:
            return m_settings.noDateFilter;
        default:
            return false;
        }
    }
    std::string GetControlText(ControlId id, std::size_t maxChars) override {
        if (id == ControlId::Site)
            return m_site.substr(0, maxChars);
        for (int i = 0; i < 6; ++i)
            if (id == kFieldIds[i])
                return m_settings.fields[i].substr(0, maxChars);
        return {};
    }
    void EnableControl(ControlId id, bool enable) override { m_disabled[id] = !enable; }
    void UpdateData(const std::string& status, const std::string&, const std::string&) override {
        m_status = status;
    }
    void SetProgressRange(std::uint16_t maximum) override { m_maximum = maximum; }
    void SetProgressStep(int) override {}
    void SetProgressPos(std::uint16_t position) override {
        FUZZ_CHECK(position <= m_maximum,
                   "progress " + std::to_string(position) + " beyond " + std::to_string(m_maximum));
    }
    void StepProgress() override {}
    void ShowMessage(const std::string& text) override { m_messages.push_back(text); }
    // The reason of a file message depends on the system, not on the input.
    void ShowFileMessage(const std::string& text, const std::string&) override {
        m_messages.push_back(text);
    }
    void DispatchPendingMessage() override {
        if (++m_dispatches == m_settings.actionAt && m_onAction)
            m_onAction();
    }
    // The action belongs to a line, as the reference has it; the waits for
    // the reader threads come as the machine's load has them, so they
    // dispatch nothing.
    void DispatchWhileWaiting() override {}
    bool OnIdle(long) override { return false; }
    bool GetCursorPos(CPoint&) override { return false; }
    void SetCursorPos(CPoint) override {}
    CRect GetControlRect(ControlId) override { return {}; }
    void UpdateWindow() override {}

    bool AnyDisabled() const {
        for (const auto& [id, disabled] : m_disabled)
            if (disabled)
                return true;
        return false;
    }

    const CSettings& m_settings;
    std::string m_site;
    std::function<void()> m_onAction;
    std::map<ControlId, bool> m_disabled;
    std::vector<std::string> m_messages;
    std::string m_status;
    std::uint16_t m_maximum = 0;
    int m_dispatches = 0;
};

CSettings ReadSettings(CInput& input) {
    CSettings s{};
    const std::uint8_t flags = input.Byte();
    s.allSites = flags & 1;
    s.saveNames = flags & 2;
    s.noDateFilter = flags & 4;
    s.action = static_cast<Action>((flags >> 3) & 3);
    const bool emptyTo = flags & 32;
    s.emptySite = flags & 64;
    s.json = flags & 128;
    s.actionAt = 1 + input.Byte();
    // Values a little beyond every bound, so that refusals happen too.
    const int widths[3] = {15, 35, 70};
    const int bases[3] = {0, 0, 1975};
    for (int i = 0; i < 6; ++i)
        s.fields[i] = std::to_string(bases[i % 3] + input.Byte() % widths[i % 3]);
    if (emptyTo)
        s.fields[3] = s.fields[4] = s.fields[5] = "";
    s.siteChoice = input.Byte();
    s.padding = input.Byte();
    s.stopAtLine = s.action == Action::Stop ? s.actionAt : 0;
    s.now = kNow;
    return s;
}

// Only with the top bit set, so that most inputs stay small and fast.
std::string Padding(std::uint8_t choice) {
    const std::size_t length = kReaderBuffer - 64 + ((choice >> 2) & 31);
    switch (choice & 0x80 ? choice & 3 : 0) {
    case 1: // one long line without phrases, ending just before the log
        return std::string(length, '.') + "\r\n";
    case 2: { // many short lines
        std::string padding;
        while (padding.size() < length)
            padding += "[1] Tue 08Jul97 10:00:00 (000001) padding\r\n";
        return padding;
    }
    case 3: // runs into the log's first line
        return std::string(length, '.');
    default:
        return {};
    }
}

// The site text: one of the local addresses of the log, so that the filter matches.
std::string ChooseSite(const std::string& log, const CSettings& s) {
    if (s.emptySite)
        return {};
    std::vector<std::string> addresses;
    model::CReferenceLog reader(log);
    while (!reader.AtEnd() && addresses.size() < 256) {
        const CLogLine line(reader.ReadLine());
        if (const std::string_view address = line.GetLocalAddress(); !address.empty())
            addresses.emplace_back(address);
    }
    return addresses.empty() ? "10.0.0.1" : addresses[s.siteChoice % addresses.size()];
}

// Every line of a report ends with CR LF, and no other CR or LF occurs.
bool OnlyCrLfLineEnds(const std::string& report) {
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\r' && (i + 1 == report.size() || report[i + 1] != '\n'))
            return false;
        if (report[i] == '\n' && (i == 0 || report[i - 1] != '\r'))
            return false;
    }
    return true;
}

// Whether a JSON number is the reference's `expected`: the same double, or
// null where that is not finite.
bool SameNumber(const nlohmann::json& value, double expected) {
    return std::isfinite(expected) ? value.is_number() && value.get<double>() == expected
                                   : value.is_null();
}

// Whether a JSON value is the reference's bytes: those digits, or null.
bool SameBytes(const nlohmann::json& value, const std::optional<std::uint64_t>& expected) {
    return expected ? value.is_number_unsigned() && value.get<std::uint64_t>() == *expected
                    : value.is_null();
}

// The bytes beside the kilobytes of a site, a day, a month or an hour, and
// of both directions where `transferred`.
template <class Figures>
bool SameBytesOf(const nlohmann::json& entry, const Figures& f, bool transferred = false) {
    return SameBytes(entry["bytes_downloaded"], model::ReferenceBytes(f.bytesDown, f.kbDown)) &&
           SameBytes(entry["bytes_uploaded"], model::ReferenceBytes(f.bytesUp, f.kbUp)) &&
           (!transferred ||
            SameBytes(entry["bytes_transferred"],
                      model::ReferenceBytes(f.bytesDown, f.bytesUp, f.kbDown + f.kbUp)));
}

// The JSON form of the report: valid UTF-8 JSON that holds the reference's sites
// and numbers; a total that is not finite is null.
void CheckJson(const std::string& report, const model::CReferenceRun& run, const CSettings& s,
               const std::string& shown) {
    const auto json = nlohmann::json::parse(report, nullptr, false);
    FUZZ_CHECK(!json.is_discarded(), Printable(report) + " for " + shown);
    if (json.is_discarded())
        return;
    FUZZ_CHECK(json["summary"]["lines_read"] == run.linesRead, shown);
    const auto& sites = json["sites"];
    FUZZ_CHECK(sites.is_array() && sites.size() == run.sites.size(), shown);
    if (!sites.is_array() || sites.size() != run.sites.size())
        return;
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const model::CReferenceSite& site = run.sites[run.sites.size() - 1 - i];
        const auto& entry = sites[i];
        const std::string where = "site " + std::to_string(i) + " of " + shown;
        FUZZ_CHECK(entry["address"] == ToUtf8(site.address), where);
        FUZZ_CHECK(SameNumber(entry["kb_downloaded"], site.kbDown), where);
        FUZZ_CHECK(SameNumber(entry["kb_uploaded"], site.kbUp), where);
        FUZZ_CHECK(SameBytesOf(entry, site, true), where);
        FUZZ_CHECK(entry["visitors"] == site.visitors && entry["anonymous"] == site.anonymous,
                   where);
        FUZZ_CHECK(entry.contains("files") == s.saveNames, where);
        if (!s.saveNames)
            continue;
        const auto& files = entry["files"];
        FUZZ_CHECK(files.size() == site.files.size(), where);
        std::size_t k = 0;
        for (const auto& [name, count] : site.files) {
            if (k >= files.size())
                break;
            FUZZ_CHECK(files[k]["name"] == ToUtf8(name) && files[k]["count"] == count, where);
            ++k;
        }
    }
    // All sites together, and their most downloaded files.
    const model::CReferenceTotals totals = model::ReferenceTotals(run);
    const auto& all = json["totals"];
    FUZZ_CHECK(all["sites"] == totals.sites, shown);
    FUZZ_CHECK(SameNumber(all["kb_downloaded"], totals.kbDown), shown);
    FUZZ_CHECK(SameNumber(all["kb_uploaded"], totals.kbUp), shown);
    FUZZ_CHECK(SameNumber(all["kb_transferred"], totals.kbDown + totals.kbUp), shown);
    FUZZ_CHECK(SameBytesOf(all, totals, true), shown);
    FUZZ_CHECK(all["visitors"] == totals.visitors && all["anonymous"] == totals.anonymous, shown);
    FUZZ_CHECK(json.contains("top_files") == s.saveNames, shown);
    if (!s.saveNames)
        return;
    const std::vector<model::CReferenceTopFile> top = model::ReferenceTopFiles(run, 25);
    const auto& files = json["top_files"];
    FUZZ_CHECK(files.is_array() && files.size() == top.size(), shown);
    for (std::size_t k = 0; k < top.size() && k < files.size(); ++k)
        FUZZ_CHECK(files[k]["site"] == ToUtf8(top[k].site) &&
                       files[k]["name"] == ToUtf8(top[k].name) && files[k]["count"] == top[k].count,
                   shown + ": top file " + std::to_string(k));
}

// The days of every site in the JSON: the reference's, in date order, with
// the unknown date as null.
void CheckJsonDays(const nlohmann::json& json, const model::CReferenceRun& run,
                   const std::string& shown) {
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const model::CReferenceSite& site = run.sites[run.sites.size() - 1 - i];
        const auto& days = json["sites"][i]["days"];
        const std::string where = "days of site " + std::to_string(i) + " of " + shown;
        FUZZ_CHECK(days.is_array() && days.size() == site.days.size(), where);
        if (!days.is_array() || days.size() != site.days.size())
            continue;
        std::size_t k = 0;
        for (const auto& [key, day] : site.days) {
            const auto& entry = days[k++];
            FUZZ_CHECK(key.first ? entry["date"].is_null() : entry["date"] == day.date, where);
            FUZZ_CHECK(SameNumber(entry["kb_downloaded"], day.kbDown), where);
            FUZZ_CHECK(SameNumber(entry["kb_uploaded"], day.kbUp), where);
            FUZZ_CHECK(SameBytesOf(entry, day), where);
            FUZZ_CHECK(entry["downloads"] == day.downloads && entry["uploads"] == day.uploads,
                       where);
            FUZZ_CHECK(entry["visitors"] == day.visitors && entry["anonymous"] == day.anonymous,
                       where);
        }
    }
}

// The hours of every site and of all sites in the JSON: the reference's
// hours that have figures, then its weekdays' hours that have figures.
void CheckJsonHours(const nlohmann::json& json, const model::CReferenceRun& run,
                    const std::string& shown) {
    static const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const auto check = [&](const nlohmann::json& hours, const nlohmann::json& weekdays,
                           const model::CReferenceHours& expected, const std::string& where) {
        // The entries expected, in order: the weekday (-1 for none) and hour.
        const auto entries = [&](const nlohmann::json& list, int weekday,
                                 const std::array<model::CReferenceHour, 24>& row, std::size_t& k) {
            for (int h = 0; h < 24; ++h) {
                const model::CReferenceHour& hour = row[h];
                if (hour.downloads == 0 && hour.uploads == 0 && hour.connections == 0)
                    continue;
                const std::string at = where + " at hour " + std::to_string(h) + " of weekday " +
                                       std::to_string(weekday);
                FUZZ_CHECK(k < list.size(), at);
                if (k >= list.size())
                    return;
                const auto& entry = list[k++];
                FUZZ_CHECK(weekday < 0 ? !entry.contains("weekday")
                                       : entry["weekday"] == kWeekdays[weekday],
                           at);
                FUZZ_CHECK(entry["hour"] == h && SameNumber(entry["kb_downloaded"], hour.kbDown) &&
                               SameNumber(entry["kb_uploaded"], hour.kbUp) &&
                               SameBytesOf(entry, hour) && entry["downloads"] == hour.downloads &&
                               entry["uploads"] == hour.uploads &&
                               entry["connections"] == hour.connections,
                           at);
            }
        };
        FUZZ_CHECK(hours.is_array() && weekdays.is_array(), where);
        if (!hours.is_array() || !weekdays.is_array())
            return;
        std::size_t k = 0;
        entries(hours, -1, expected.byHour, k);
        FUZZ_CHECK(k == hours.size(), where);
        k = 0;
        for (int w = 0; w < 7; ++w)
            entries(weekdays, w, expected.byWeekday[w], k);
        FUZZ_CHECK(k == weekdays.size(), where);
    };
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const auto& site = json["sites"][i];
        check(site["hours"], site["weekday_hours"], run.sites[run.sites.size() - 1 - i].hours,
              "hours of site " + std::to_string(i) + " of " + shown);
    }
    check(json["totals"]["hours"], json["totals"]["weekday_hours"], model::ReferenceTotalHours(run),
          "hours of all sites of " + shown);
}

// The transfers of every site and of all sites in the JSON: the reference's
// counts, seconds, rates and lists.
void CheckJsonTransfers(const nlohmann::json& json, const model::CReferenceRun& run,
                        const std::string& shown) {
    const auto check = [&](const nlohmann::json& t, const model::CReferenceTransferFigures& f,
                           bool medians, const std::string& where) {
        FUZZ_CHECK(t["downloads"] == f.downloads && t["uploads"] == f.uploads &&
                       t["timed"] == f.timed && t["untimed"] == f.untimed &&
                       t["seconds"] == f.seconds,
                   where);
        FUZZ_CHECK(SameNumber(t["bytes_timed"], f.timedBytes), where);
        FUZZ_CHECK(f.seconds > 0 ? SameNumber(t["average_rate"],
                                              f.timedBytes / static_cast<double>(f.seconds))
                                 : t["average_rate"].is_null(),
                   where);
        if (medians) {
            FUZZ_CHECK(f.anySeconds ? SameNumber(t["median_seconds"], f.medianSeconds)
                                    : t["median_seconds"].is_null(),
                       where);
            FUZZ_CHECK(f.anyRate ? SameNumber(t["median_rate"], f.medianRate)
                                 : t["median_rate"].is_null(),
                       where);
        }
        const auto list = [&](const nlohmann::json& entries,
                              const std::vector<model::CReferenceTransfer>& expected,
                              const std::vector<std::string>& sites, const std::string& at) {
            FUZZ_CHECK(entries.is_array() && entries.size() == expected.size(), at);
            for (std::size_t k = 0; k < expected.size() && k < entries.size(); ++k) {
                const auto& e = entries[k];
                const model::CReferenceTransfer& x = expected[k];
                const std::string item = at + " " + std::to_string(k);
                FUZZ_CHECK(e["name"] == ToUtf8(x.name) &&
                               e["direction"] == (x.sent ? "download" : "upload") &&
                               SameNumber(e["bytes"], x.bytes),
                           item);
                FUZZ_CHECK(x.seconds < 0 ? e["seconds"].is_null() : e["seconds"] == x.seconds,
                           item);
                FUZZ_CHECK(x.date.empty() ? e["date"].is_null() : e["date"] == x.date, item);
                FUZZ_CHECK(x.time.empty() ? e["time"].is_null() : e["time"] == x.time, item);
                if (!sites.empty())
                    FUZZ_CHECK(e["site"] == ToUtf8(sites[k]), item);
            }
        };
        list(t["largest"], f.largest, f.largestSites, where + ": largest");
        list(t["slowest"], f.slowest, f.slowestSites, where + ": slowest");
    };
    for (std::size_t i = 0; i < run.sites.size(); ++i)
        check(json["sites"][i]["transfers"],
              model::ReferenceTransferFigures(run.sites[run.sites.size() - 1 - i]), true,
              "transfers of site " + std::to_string(i) + " of " + shown);
    check(json["totals"]["transfers"], model::ReferenceAllTransfers(run), false,
          "transfers of all sites of " + shown);
}

// The sessions of every site and of all sites in the JSON: the reference's
// counts, median, longest and peak.
void CheckJsonSessions(const nlohmann::json& json, const model::CReferenceRun& run,
                       const std::string& shown) {
    const auto check = [&](const nlohmann::json& s, const model::CReferenceSessionFigures& f,
                           const std::string& where) {
        FUZZ_CHECK(s["timed"] == f.timed && s["untimed"] == f.untimed && s["open"] == f.open,
                   where);
        FUZZ_CHECK(f.anyTimed ? s["longest_seconds"] == static_cast<double>(f.longest)
                              : s["longest_seconds"].is_null(),
                   where);
    };
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const model::CReferenceSite& site = run.sites[run.sites.size() - 1 - i];
        const model::CReferenceSessionFigures f = model::ReferenceSessionFigures(site);
        const auto& s = json["sites"][i]["sessions"];
        const std::string where = "sessions of site " + std::to_string(i) + " of " + shown;
        check(s, f, where);
        FUZZ_CHECK(f.anyTimed ? s["median_seconds"] == f.median : s["median_seconds"].is_null(),
                   where);
        const model::CReferenceSessions& r = site.sessions;
        FUZZ_CHECK(s["peak"] == r.peak, where);
        FUZZ_CHECK(r.peak == 0 || r.peakDate.empty() ? s["peak_date"].is_null()
                                                     : s["peak_date"] == r.peakDate,
                   where);
        FUZZ_CHECK(r.peak == 0 || r.peakTime.empty() ? s["peak_time"].is_null()
                                                     : s["peak_time"] == r.peakTime,
                   where);
    }
    check(json["totals"]["sessions"], model::ReferenceAllSessions(run),
          "sessions of all sites of " + shown);
}

// The months of every site and of all sites in the JSON: the reference's
// days added up by month.
void CheckJsonMonths(const nlohmann::json& json, const model::CReferenceRun& run,
                     const std::string& shown) {
    const auto check = [&](const nlohmann::json& months, const model::CReferenceMonths& expected,
                           const std::string& where) {
        FUZZ_CHECK(months.is_array() && months.size() == expected.size(), where);
        std::size_t k = 0;
        for (const auto& [key, month] : expected) {
            if (k >= months.size())
                break;
            const auto& m = months[k++];
            FUZZ_CHECK(key.first ? m["month"].is_null() : m["month"] == month.date, where);
            FUZZ_CHECK(m["kb_downloaded"] == month.kbDown && m["kb_uploaded"] == month.kbUp &&
                           SameBytesOf(m, month) && m["downloads"] == month.downloads &&
                           m["uploads"] == month.uploads && m["visitors"] == month.visitors &&
                           m["anonymous"] == month.anonymous,
                       where + " " + month.date);
        }
    };
    for (std::size_t i = 0; i < run.sites.size(); ++i)
        check(json["sites"][i]["months"],
              model::ReferenceMonths(run.sites[run.sites.size() - 1 - i]),
              "months of site " + std::to_string(i) + " of " + shown);
    check(json["totals"]["months"], model::ReferenceAllMonths(run),
          "months of all sites of " + shown);
}

// The received files of every site in the JSON, with names saved: the
// reference's names and counts, in byte order.
void CheckJsonUploads(const nlohmann::json& json, const model::CReferenceRun& run, bool saveNames,
                      const std::string& shown) {
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const auto& site = json["sites"][i];
        const std::string where = "uploaded files of site " + std::to_string(i) + " of " + shown;
        FUZZ_CHECK(site.contains("uploaded_files") == saveNames, where);
        if (!saveNames)
            continue;
        nlohmann::json expected = nlohmann::json::array();
        for (const auto& [name, count] : run.sites[run.sites.size() - 1 - i].uploaded)
            expected.push_back({{"name", ToUtf8(name)}, {"count", count}});
        FUZZ_CHECK(site["uploaded_files"] == expected, where);
    }
}

// The rows of a chart's table on the page, as written: the label and the six
// figures of each.
std::vector<std::string> ChartRows(const std::string& page, std::size_t chart, std::string& unit) {
    std::vector<std::string> rows;
    const std::size_t summary = page.find("<summary>Figures per ", chart);
    const std::size_t body = page.find("<tbody>\n", summary);
    const std::size_t end = page.find("</tbody>", body);
    if (summary == std::string::npos || body == std::string::npos || end == std::string::npos)
        return rows;
    unit = page.substr(summary + 21, page.find('<', summary + 21) - summary - 21);
    std::size_t at = body + 8;
    while (at < end) {
        const std::size_t next = page.find('\n', at);
        rows.push_back(page.substr(at, next - at));
        at = next + 1;
    }
    return rows;
}

// A number as the page shows it: commas between groups of three digits of
// its whole part, counted from the right.
std::string Grouped(const std::string& number) {
    const std::size_t point = std::min(number.find('.'), number.size());
    std::string whole;
    for (std::size_t i = 0; i < point; ++i) {
        if (i > 0 && (point - i) % 3 == 0)
            whole += ',';
        whole += number[i];
    }
    return whole + number.substr(point);
}

// A row of a chart's table, as the page writes it.
std::string ChartRow(const std::string& label, const model::CReferenceDay& day) {
    std::string row = "<tr><th scope=\"row\">" + label + "</th>";
    for (const double kilobytes : {day.kbDown, day.kbUp}) {
        std::string megabytes;
        AppendFixed2(megabytes, kilobytes * (1.0 / 1024.0));
        row += "<td class=\"num\">" + Grouped(megabytes) + "</td>";
    }
    for (const std::uint32_t count : {day.downloads, day.uploads, day.visitors, day.anonymous})
        row += "<td class=\"num\">" + Grouped(std::to_string(count)) + "</td>";
    return row + "</tr>";
}

// One chart's table against the reference's days: row by row where it has a
// row a day, else its counts together.
void CheckChart(const std::string& page, std::size_t chart,
                const std::map<model::CReferenceDayKey, model::CReferenceDay>& days,
                const std::string& where) {
    std::string unit;
    const std::vector<std::string> rows = ChartRows(page, chart, unit);
    // A bar a day while the known days span at most 120 days or are at most 60.
    std::int64_t first = 0, last = -1;
    for (const auto& [key, day] : days)
        if (!key.first) {
            first = last < first ? key.second : first;
            last = key.second;
        }
    const bool daily = days.size() <= 60 || last - first < 120;
    FUZZ_CHECK(!rows.empty() && (unit == "day") == daily && (daily || rows.size() <= 61), where);
    if (unit == "day") {
        std::vector<std::string> expected;
        for (const auto& [key, day] : days)
            expected.push_back(ChartRow(key.first ? "unknown date" : day.date, day));
        FUZZ_CHECK(rows == expected, where + ": " + Printable(rows.empty() ? "" : rows.front()));
        return;
    }
    std::uint64_t shown[4] = {}, wanted[4] = {};
    for (const std::string& row : rows) {
        // The last four cells are the counts.
        constexpr std::string_view cell = "<td class=\"num\">";
        std::size_t at = row.size();
        for (int k = 3; k >= 0; --k) {
            at = row.rfind(cell, at - 1);
            std::string digits;
            for (std::size_t i = at + cell.size(); i < row.size() && row[i] != '<'; ++i)
                if (row[i] != ',')
                    digits += row[i];
            shown[k] += std::strtoull(digits.c_str(), nullptr, 10);
        }
    }
    for (const auto& [key, day] : days) {
        wanted[0] += day.downloads;
        wanted[1] += day.uploads;
        wanted[2] += day.visitors;
        wanted[3] += day.anonymous;
    }
    FUZZ_CHECK(std::equal(shown, shown + 4, wanted), where + " per " + unit);
}

// The page's charts: the sites' days together, and each site's own days and
// months.
void CheckPageDays(const std::string& page, const model::CReferenceRun& run,
                   const std::string& shown) {
    // Added up in the order of the report, as the page adds them.
    std::map<model::CReferenceDayKey, model::CReferenceDay> together;
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site)
        for (const auto& [key, day] : site->days) {
            model::CReferenceDay& sum = together[key];
            sum.date = day.date;
            sum.kbDown += day.kbDown;
            sum.kbUp += day.kbUp;
            sum.downloads += day.downloads;
            sum.uploads += day.uploads;
            sum.visitors += day.visitors;
            sum.anonymous += day.anonymous;
        }
    const std::size_t all = page.find("<svg class=\"chart\" id=\"chart-all\"");
    FUZZ_CHECK((all != std::string::npos) == !together.empty(), shown);
    if (all != std::string::npos)
        CheckChart(page, all, together, "all sites of " + shown);
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const std::string id =
            "<svg class=\"chart\" id=\"chart-site-" + std::to_string(i + 1) + "\"";
        const std::size_t chart = page.find(id);
        const auto& days = run.sites[run.sites.size() - 1 - i].days;
        FUZZ_CHECK((chart != std::string::npos) == !days.empty(), id + " of " + shown);
        if (chart != std::string::npos)
            CheckChart(page, chart, days, "site " + std::to_string(i) + " of " + shown);
        // The site's months, a row a month, as the reference adds its days up.
        const std::string monthsId =
            "<svg class=\"chart\" id=\"chart-site-" + std::to_string(i + 1) + "-months\"";
        const std::size_t months = page.find(monthsId);
        FUZZ_CHECK((months != std::string::npos) == !days.empty(), monthsId + " of " + shown);
        if (months == std::string::npos)
            continue;
        std::string unit;
        const std::vector<std::string> rows = ChartRows(page, months, unit);
        std::vector<std::string> expected;
        for (const auto& [key, month] : model::ReferenceMonths(run.sites[run.sites.size() - 1 - i]))
            expected.push_back(ChartRow(key.first ? "unknown date" : month.date, month));
        FUZZ_CHECK(unit == "month" && rows == expected,
                   monthsId + " of " + shown + ": " + Printable(rows.empty() ? "" : rows.front()));
    }
}

} // namespace

namespace {

// One run of the analysis on `threads` reader threads against the reference.
void CheckRun(const std::string& log, const CSettings& settings,
              const model::CReferenceRun& reference, const std::string& logPath,
              const std::string& reportPath, const std::string& shown, unsigned threads) {
    CMinimalWindow window(settings, settings.site);
    CAnalyzerDlg dlg(window);
    CRunSettings run;
    run.readerThreads = threads;
    run.logPaths = {logPath};
    run.reportPath = reportPath;
    dlg.m_clock = [] { return kNow; };
    if (settings.json)
        run.format = ReportFormat::Json;
    switch (settings.action) {
    case Action::Stop:
        window.m_onAction = [&] { dlg.OnStop(); };
        break;
    case Action::Grow:
        window.m_onAction = [&] {
            std::FILE* file = std::fopen(logPath.c_str(), "ab");
            std::fputs("\r\n[5] Tue 08Jul97 10:15:32 (000001) connected (Local address 9.9.9.9)\r\n"
                       "[2] USER late\r\n",
                       file);
            std::fclose(file);
        };
        break;
    case Action::Shrink:
        window.m_onAction = [&] { std::filesystem::resize_file(logPath, log.size() / 2); };
        break;
    case Action::None:
        break;
    }

    dlg.RunFromControls(run);

    const bool looksCompressed = log.size() >= 2 && log[0] == '\x1f' && log[1] == '\x8b';
    const bool shrunk = settings.action == Action::Shrink &&
                        settings.actionAt <= reference.linesRead && log.size() / 2 < log.size();
    const RunOutcome outcome = dlg.GetOutcome();
    const std::string outcomeText = std::to_string(static_cast<int>(outcome)) + " for " + shown;

    FUZZ_CHECK(dlg.m_sites.IsEmpty() && dlg.m_connections.IsEmpty(), shown);
    FUZZ_CHECK(!dlg.m_logFile.IsOpen(), shown);
    FUZZ_CHECK(!window.AnyDisabled(), shown);

    if (!reference.message.empty()) {
        FUZZ_CHECK(outcome == RunOutcome::DatesRefused, outcomeText);
        FUZZ_CHECK(window.m_messages == std::vector<std::string>{reference.message}, shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        return;
    }
    FUZZ_CHECK(window.m_status.empty(), shown);
    if (looksCompressed) {
        // Read as gzip data: its text is unknown here, only the end is checked.
        FUZZ_CHECK(outcome == RunOutcome::Completed || outcome == RunOutcome::CannotRead ||
                       outcome == RunOutcome::Stopped,
                   outcomeText);
        return;
    }
    if (settings.action == Action::Stop && settings.actionAt <= reference.linesRead) {
        FUZZ_CHECK(outcome == RunOutcome::Stopped, outcomeText);
        FUZZ_CHECK(window.m_messages.empty(), shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        FUZZ_CHECK(dlg.m_lastLine.m_text == reference.last.m_text, shown);
        return;
    }
    if (shrunk && outcome == RunOutcome::CannotRead) {
        FUZZ_CHECK(window.m_messages == std::vector<std::string>{"Cannot read : " + logPath},
                   shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        return;
    }
    FUZZ_CHECK(outcome == RunOutcome::Completed, outcomeText);
    FUZZ_CHECK(window.m_messages == std::vector<std::string>{"Parsing completed"}, shown);
    FUZZ_CHECK(dlg.m_firstLine.m_text == reference.first.m_text, shown);
    FUZZ_CHECK(dlg.m_lastLine.m_text == reference.last.m_text, shown);
    const std::string report = ReadBytes(reportPath);
    if (settings.action == Action::None) {
        // The per-day forms of the same run.
        const auto again = [&](ReportFormat format) {
            CMinimalWindow other(settings, settings.site);
            CAnalyzerDlg days(other);
            CRunSettings daysRun = run;
            daysRun.reportPath = ScratchPath("days.rpt");
            daysRun.format = format;
            days.m_clock = [] { return kNow; };
            days.RunFromControls(daysRun);
            FUZZ_CHECK(days.GetOutcome() == RunOutcome::Completed, shown);
            return ReadBytes(daysRun.reportPath);
        };
        // Read once for the checks of its parts; one whose sites are not the
        // reference's is CheckJson's to tell.
        const auto json = nlohmann::json::parse(settings.json ? report : again(ReportFormat::Json),
                                                nullptr, false);
        if (!json.is_discarded() && json["sites"].is_array() &&
            json["sites"].size() == reference.sites.size()) {
            CheckJsonDays(json, reference, shown);
            CheckJsonHours(json, reference, shown);
            CheckJsonTransfers(json, reference, shown);
            CheckJsonSessions(json, reference, shown);
            CheckJsonMonths(json, reference, shown);
            CheckJsonUploads(json, reference, settings.saveNames, shown);
        }
        FUZZ_CHECK(again(ReportFormat::CsvHours) == model::ReferenceHoursCsv(reference), shown);
        FUZZ_CHECK(again(ReportFormat::CsvDays) == model::ReferenceDaysCsv(reference), shown);
        CheckPageDays(again(ReportFormat::Html), reference, shown);
    }
    if (settings.json) {
        CheckJson(report, reference, settings, shown);
        return;
    }
    const std::string expected = model::ReferenceReport(reference, settings, logPath, kNotice);
    if (report != expected) {
        std::size_t at = 0;
        while (at < report.size() && at < expected.size() && report[at] == expected[at])
            ++at;
        const std::size_t from = at > 80 ? at - 80 : 0;
        FUZZ_CHECK(report == expected, "report differs at byte " + std::to_string(at) + ": " +
                                           Printable(report.substr(from, 200)) + " instead of " +
                                           Printable(expected.substr(from, 200)) + " for " + shown);
    }
    FUZZ_CHECK(OnlyCrLfLineEnds(report), shown);
}

} // namespace

int FuzzRun(const std::uint8_t* data, std::size_t size) {
    static const bool utc = [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        return true;
    }();
    (void)utc;

    CInput input(data, size);
    CSettings settings = ReadSettings(input);
    const std::string log = Padding(settings.padding) + std::string(input.Rest());
    const std::string logPath = ScratchPath("run.log");
    const std::string reportPath = ScratchPath("run.rpt");
    WriteBytes(logPath, log);
    std::filesystem::remove(reportPath);
    settings.site = settings.allSites ? std::string() : ChooseSite(log, settings);
    const std::string shown = Printable(log.substr(Padding(settings.padding).size()));

    const model::CReferenceRun reference = model::ReferenceRun(log, settings);
    // Every number of reader threads counts the same.
    for (const unsigned threads : {0u, 1u, 2u, 3u}) {
        if (threads > 0) {
            WriteBytes(logPath, log);
            std::filesystem::remove(reportPath);
        }
        CheckRun(log, settings, reference, logPath, reportPath,
                 shown + " on " + std::to_string(threads) + " reader threads", threads);
    }
    return 0;
}

} // namespace orvelle::fuzz

ORVELLE_FUZZ_ENTRY(orvelle::fuzz::FuzzRun)
