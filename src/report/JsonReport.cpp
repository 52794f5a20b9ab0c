// The report as JSON, for programs that read it: the run, each site with its
// files and days, and the run summary. It is written as the sites are taken
// out, in blocks, never held whole in memory.
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace orvelle::report {

namespace {

// JSON in the layout of a two-blank indent: a value per line, "key": value,
// empty arrays as [].
void AppendIndent(std::string& out, int depth) {
    // The break goes before a line, not after it, so whatever is written next lands at `depth`,
    // and a closing bracket gets its own line by a call with the depth of its opener. Depth 2
    // gives a line break and four blanks.
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Any text, read as Latin-1 where it is not UTF-8.
void AppendJsonText(std::string& out, std::string_view text) {
    // Site addresses, file names and log paths come through here, since their bytes may be in
    // either encoding. Text the program makes itself, such as dates and weekdays, goes straight to
    // AppendJsonString.
    AppendJsonString(out, ToUtf8(text));
}

// The library picks the digits: the shortest ones that read back as the same double, so 0.5 gives
// 0.5 and 3 gives 3.0. NaN and infinity, which JSON cannot hold, come out as null.
void AppendJsonNumber(std::string& out, double value) {
    out.append(nlohmann::json(value).dump());
}

// An absent date still gives a value, null. The key before it is already written by then, and a
// key without a value would break the JSON.
void AppendJsonDate(std::string& out, const std::optional<std::string>& date) {
    if (date)
        AppendJsonString(out, *date);
    else
        out.append("null");
}

// `"key": ` on a new line at `depth`, after a comma unless it comes first.
void AppendKey(std::string& out, int depth, std::string_view key, bool first = false) {
    // The comma belongs to the key that follows it, so no object ends with a stray one. This holds
    // only if exactly one key of each object, the one written first, passes `first` as true.
    if (!first)
        out.push_back(',');
    AppendIndent(out, depth);
    out.push_back('"');
    // The key goes out as it is, with no escaping, so it must hold no quote, backslash or control
    // character.
    out.append(key);
    out.append("\": ");
}

// "bytes_downloaded" and "bytes_uploaded" of a site, day, month or hour (`f`,
// of any kind) at `depth`, after its kilobytes.
template <class Figures> void AppendBytePair(std::string& out, int depth, const Figures& f) {
    AppendKey(out, depth, "bytes_downloaded");
    AppendBytes(out, f.m_kbDownloaded, "null");
    AppendKey(out, depth, "bytes_uploaded");
    AppendBytes(out, f.m_kbUploaded, "null");
}

// The kilobytes and bytes downloaded and uploaded and the downloads and
// uploads of a day, a month or an hour (`f`), as keys at `depth` after the
// first.
template <class Figures> void AppendPeriodTraffic(std::string& out, int depth, const Figures& f) {
    AppendKey(out, depth, "kb_downloaded");
    AppendJsonNumber(out, f.m_kbDownloaded);
    AppendKey(out, depth, "kb_uploaded");
    AppendJsonNumber(out, f.m_kbUploaded);
    AppendBytePair(out, depth, f);
    AppendKey(out, depth, "downloads");
    AppendUnsigned(out, f.m_downloads);
    AppendKey(out, depth, "uploads");
    AppendUnsigned(out, f.m_uploads);
}

// When no line was read, the parts of `line` are not looked at and null is written. A date that
// IsoDate cannot give ends as null too.
void AppendLogLineDate(std::string& out, bool anyLine, const CLogLine& line) {
    AppendJsonDate(out, anyLine ? IsoDate(line.GetYear(), line.GetMonth(), line.GetDay())
                                : std::nullopt);
}

// "hours" and "weekday_hours" of `hours` at `depth`: the hours of the day that
// have figures, then the weekdays' hours that have figures, Monday first.
void AppendHours(std::string& out, int depth, const CSiteHours& hours) {
    // Writes one hour for both lists. The first key of the object depends on `weekday`: with a
    // name it is "weekday" and "hour" follows after a comma; with null it is "hour". Just one of
    // the two calls may therefore pass true.
    const auto entry = [&](bool first, const char* weekday, std::size_t hour, const CHourStats& f) {
        out.append(first ? "" : ",");
        AppendIndent(out, depth + 1);
        out.push_back('{');
        if (weekday) {
            AppendKey(out, depth + 2, "weekday", true);
            AppendJsonString(out, weekday);
        }
        AppendKey(out, depth + 2, "hour", weekday == nullptr);
        AppendUnsigned(out, hour);
        AppendPeriodTraffic(out, depth + 2, f);
        AppendKey(out, depth + 2, "connections");
        AppendUnsigned(out, f.m_connections);
        AppendIndent(out, depth + 1);
        out.push_back('}');
    };
    // An empty list closes right behind its opening bracket, giving []. Otherwise the bracket goes
    // on a line of its own at the depth of the key.
    const auto end = [&](bool none) {
        if (!none)
            AppendIndent(out, depth);
        out.push_back(']');
    };
    AppendKey(out, depth, "hours");
    out.push_back('[');
    // `none` serves twice: inside the loop it tells `entry` to leave out the comma, and after the
    // loop it tells `end` that the list stayed empty.
    bool none = true;
    for (std::size_t h = 0; h < hours.m_byHour.size(); ++h)
        if (!hours.m_byHour[h].IsEmpty()) {
            entry(none, nullptr, h, hours.m_byHour[h]);
            none = false;
        }
    end(none);
    AppendKey(out, depth, "weekday_hours");
    out.push_back('[');
    // Must be set again for the second list, or its first entry would start with a comma whenever
    // the first list had entries.
    none = true;
    for (std::size_t w = 0; w < hours.m_byWeekday.size(); ++w)
        for (std::size_t h = 0; h < hours.m_byWeekday[w].size(); ++h)
            if (!hours.m_byWeekday[w][h].IsEmpty()) {
                // A named string keeps the characters alive, and ended by a zero, for as long as
                // `entry` uses the pointer.
                const std::string weekday(kWeekdayNames[w]);
                entry(none, weekday.c_str(), h, hours.m_byWeekday[w][h]);
                none = false;
            }
    end(none);
}

// A list of transfers at `depth`, each with its site when `sites` is given.
void AppendTransferList(std::string& out, int depth, const CDayTable& days,
                        const std::vector<CTransferEntry>& list,
                        const std::vector<std::string>* sites = nullptr) {
    // `sites`, when given, runs parallel to `list`: the site of list[i] is (*sites)[i]. It is read
    // without a check, so it must be at least as long as the list.
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CTransferEntry& entry = list[i];
        out.append(i > 0 ? "," : "");
        AppendIndent(out, depth + 1);
        out.push_back('{');
        if (sites) {
            AppendKey(out, depth + 2, "site", true);
            AppendJsonText(out, (*sites)[i]);
        }
        AppendKey(out, depth + 2, "name", sites == nullptr);
        AppendJsonText(out, entry.name);
        AppendKey(out, depth + 2, "direction");
        // `sent` is seen from the server: a file it sent is a download to the visitor.
        AppendJsonString(out, entry.sent ? "download" : "upload");
        AppendKey(out, depth + 2, "bytes");
        AppendJsonNumber(out, entry.bytes);
        AppendKey(out, depth + 2, "seconds");
        // A negative count marks an unknown duration, while 0 is a real one and is written. The
        // test has to come before the cast, which would turn -1 into 18446744073709551615.
        if (entry.seconds < 0)
            out.append("null");
        else
            AppendUnsigned(out, static_cast<std::uint64_t>(entry.seconds));
        AppendKey(out, depth + 2, "date");
        // `entry.day` is an index into the day table, not a day number. GetDay turns it into the
        // day number that IsoDay expects.
        AppendJsonDate(out, IsoDay(days.GetDay(entry.day)));
        AppendKey(out, depth + 2, "time");
        // Negative again means unknown; 0 is midnight and is written as a time.
        if (entry.timeOfDay < 0)
            out.append("null");
        else
            AppendJsonString(out, TimeOfDayText(entry.timeOfDay));
        AppendIndent(out, depth + 1);
        out.push_back('}');
    }
    if (!list.empty())
        AppendIndent(out, depth);
    out.push_back(']');
}

// The months of days: the calendar month (year * 12 + month - 1) of each,
// the days of unknown date a month of their own that comes last.
using CMonthKey = std::pair<bool, std::int64_t>; // unknown, month
// Gives the key under which a day's figures are added up. March 2024 becomes {false, 2024 * 12 + 3
// - 1} = {false, 24290}. Since false sorts before true, a map with these keys holds the known
// months by date and the unknown one at the end.
CMonthKey MonthOf(std::int64_t day) {
    const auto point = day == kUnknownDay ? std::nullopt : CTime::FromDayNumber(day);
    // A day number that CTime cannot turn into a date counts as unknown as well. All such days
    // share the one key {true, 0}, so they end up in a single month.
    if (!point)
        return {true, 0};
    return {false, point->GetYear() * 12 + point->GetMonth() - 1};
}

// The kilobytes, megabytes, visitors and anonymous visitors of a site or of
// all sites (`f`, of either kind), as keys at `depth` after the first.
template <class Figures> void AppendTraffic(std::string& out, int depth, const Figures& f) {
    // `f` may be any type that has fields of these names. Both a site's figures and the struct of
    // totals have them, so a field renamed in one must be renamed in the other.
    const double downloaded = f.m_kbDownloaded * kMegabytesPerKilobyte;
    const double uploaded = f.m_kbUploaded * kMegabytesPerKilobyte;
    AppendKey(out, depth, "kb_downloaded");
    AppendJsonNumber(out, f.m_kbDownloaded);
    AppendKey(out, depth, "kb_uploaded");
    AppendJsonNumber(out, f.m_kbUploaded);
    AppendKey(out, depth, "kb_transferred");
    AppendJsonNumber(out, f.m_kbDownloaded + f.m_kbUploaded);
    AppendBytePair(out, depth, f);
    AppendKey(out, depth, "bytes_transferred");
    // The bytes are worked out from the summed kilobytes, not by adding the two byte figures
    // written above.
    AppendBytes(out, f.m_kbDownloaded + f.m_kbUploaded, "null");
    AppendKey(out, depth, "mb_downloaded");
    AppendJsonNumber(out, downloaded);
    AppendKey(out, depth, "mb_uploaded");
    AppendJsonNumber(out, uploaded);
    AppendKey(out, depth, "mb_transferred");
    AppendJsonNumber(out, downloaded + uploaded);
    AppendKey(out, depth, "visitors");
    AppendUnsigned(out, f.m_visitors);
    AppendKey(out, depth, "anonymous");
    AppendUnsigned(out, f.m_anonymous);
}

// "months" at `depth`: each month that has figures, in date order.
void AppendMonths(std::string& out, int depth, const std::map<CMonthKey, CDayStats>& months) {
    AppendKey(out, depth, "months");
    out.push_back('[');
    bool first = true;
    // The order of the map is the order of the output, so nothing is sorted here.
    for (const auto& [key, month] : months) {
        out.append(first ? "" : ",");
        first = false;
        AppendIndent(out, depth + 1);
        out.push_back('{');
        AppendKey(out, depth + 2, "month", true);
        if (key.first) {
            out.append("null");
        } else {
            char text[32];
            // Undoes the sum made in MonthOf: key 24290 gives 24290 / 12 = 2024 and 24290 % 12 + 1
            // = 3, written as "2024-03". The 1 must be added after the remainder, or December
            // would become month 0 of the next year.
            std::snprintf(text, sizeof text, "%04lld-%02d", static_cast<long long>(key.second / 12),
                          static_cast<int>(key.second % 12) + 1);
            AppendJsonString(out, text);
        }
        AppendPeriodTraffic(out, depth + 2, month);
        AppendKey(out, depth + 2, "visitors");
        AppendUnsigned(out, month.m_visitors);
        AppendKey(out, depth + 2, "anonymous");
        AppendUnsigned(out, month.m_anonymous);
        AppendIndent(out, depth + 1);
        out.push_back('}');
    }
    if (!first)
        AppendIndent(out, depth);
    out.push_back(']');
}

// The caller works out `value` even when `known` is false, so the expression passed must be valid
// in that case too; the rates below guard their divisor for this reason.
void AppendNumberOrNull(std::string& out, bool known, double value) {
    if (known)
        AppendJsonNumber(out, value);
    else
        out.append("null");
}

// Builds one JSON object over three kinds of call, which must come in this order: WriteHead once,
// WriteSite for each site, WriteTail once. WriteHead leaves the outer object and the "sites" array
// open, WriteSite adds one object to that array, and WriteTail closes both. While a site is
// written, its figures are also added to m_totals and its files offered to m_top, as WriteSite
// empties the site's file table and the tail comes later. A site must therefore be passed only
// once.
class CJsonReport final : public CReportWriter {
public:
    // The ranks are worked out once and serve every site. They cover the days that the table holds
    // at this moment.
    explicit CJsonReport(const CReportInput& input)
        : CReportWriter(input), m_ranks(input.stats.m_dayTable.DateRanks()) {}

    void WriteHead(CReportBuffer& out) override {
        const CReportSettings& settings = m_in.settings;
        const CCountSettings& counted = settings.counted;
        std::string& text = out.Text();
        text.push_back('{');
        AppendKey(text, 1, "format_version", true);
        AppendUnsigned(text, kFormatVersion);
        AppendKey(text, 1, "logs");
        text.push_back('[');
        bool first = true;
        for (const std::string& path : settings.logPaths) {
            text.append(first ? "" : ",");
            first = false;
            AppendIndent(text, 2);
            AppendJsonText(text, path);
        }
        AppendIndent(text, 1);
        text.push_back(']');
        // The first and last line in the settings mean something only if a line was read, so both
        // dates are null otherwise.
        const bool anyLine = m_in.stats.Summary().linesRead > 0;
        AppendKey(text, 1, "first_date");
        AppendLogLineDate(text, anyLine, settings.firstLine);
        AppendKey(text, 1, "last_date");
        AppendLogLineDate(text, anyLine, settings.lastLine);
        AppendKey(text, 1, "date_window");
        if (const auto& dates = settings.dates; !dates) {
            text.append("null");
        } else {
            text.push_back('{');
            AppendKey(text, 2, "from", true);
            AppendJsonDate(text, IsoDate(dates->from.year, dates->from.month, dates->from.day));
            AppendKey(text, 2, "to");
            AppendJsonDate(text, IsoDate(dates->to.year, dates->to.month, dates->to.day));
            AppendIndent(text, 1);
            text.push_back('}');
        }
        AppendKey(text, 1, "site_filter");
        // null tells a reader that no filter was set, which an empty string would not make clear.
        if (counted.allSites)
            text.append("null");
        else
            AppendJsonText(text, counted.siteText);
        AppendKey(text, 1, "written");
        AppendJsonString(text, IsoDateTime(settings.written));
        AppendKey(text, 1, "sites");
        // The array stays open here. WriteSite fills it and WriteTail closes it, also when there
        // was no site.
        text.push_back('[');
    }

    void WriteSite(CReportBuffer& out, CSiteStats& site, std::uint64_t number) override {
        std::string& text = out.Text();
        // The flag lives in the object because the commas run across calls: the first site gets
        // none, each later one gets it in front. WriteTail reads the flag to place the closing
        // bracket.
        text.append(m_anySite ? "," : "");
        m_anySite = true;
        ++m_sites;
        // Plain sums over the sites written, so a visitor whom two sites have counted counts twice
        // in the totals.
        m_totals.m_kbDownloaded += site.m_kbDownloaded;
        m_totals.m_kbUploaded += site.m_kbUploaded;
        m_totals.m_visitors += site.m_visitors;
        m_totals.m_anonymous += site.m_anonymous;
        AppendIndent(text, 2);
        text.push_back('{');
        AppendKey(text, 3, "address", true);
        AppendJsonText(text, site.m_address);
        AppendTraffic(text, 3, site);
        // Without saved names the key is left out, not written as an empty array, so a reader can
        // tell "not recorded" from "no files".
        if (m_in.settings.counted.saveNames) {
            AppendKey(text, 3, "files");
            text.push_back('[');
            bool firstFile = true;
            // Takes the tallies out of the site, so from here on this local list is what holds
            // them. m_top is given the list for that reason, and must see it before it goes out of
            // scope.
            const auto tallies = site.m_files.RemoveAll();
            m_top.Offer(site, number, tallies);
            for (const auto& tally : tallies) {
                text.append(firstFile ? "" : ",");
                firstFile = false;
                AppendIndent(text, 4);
                text.push_back('{');
                AppendKey(text, 5, "name", true);
                AppendJsonText(text, tally->m_name);
                AppendKey(text, 5, "count");
                AppendUnsigned(text, tally->m_count);
                AppendIndent(text, 4);
                text.push_back('}');
                // Called after each complete file, since one site may have a great many. `text` is
                // used again afterwards, so the buffer must go on using the same string object.
                out.Flow();
            }
            if (!firstFile)
                AppendIndent(text, 3);
            text.push_back(']');
            if (m_in.settings.counted.timeFigures)
                WriteUploads(out, site);
        }
        AppendKey(text, 3, "days");
        text.push_back('[');
        bool firstDay = true;
        const CDayTable& dayTable = m_in.stats.m_dayTable;
        // Starts empty for each site and is filled from its days in the loop below, so the months
        // need no second pass over them.
        std::map<CMonthKey, CDayStats> months;
        for (const CSiteDays::CEntry* entry : InDateOrder(site.m_days, m_ranks)) {
            const CDayStats* day = &entry->figures;
            const std::uint32_t index = entry->index;
            // A month's entry is made the first time one of its days turns up, and later days are
            // added to it.
            if (m_in.settings.counted.timeFigures)
                months[MonthOf(dayTable.GetDay(index))].Add(*day);
            text.append(firstDay ? "" : ",");
            firstDay = false;
            AppendIndent(text, 4);
            text.push_back('{');
            AppendKey(text, 5, "date", true);
            AppendJsonDate(text, IsoDay(dayTable.GetDay(index)));
            AppendPeriodTraffic(text, 5, *day);
            AppendKey(text, 5, "visitors");
            AppendUnsigned(text, day->m_visitors);
            AppendKey(text, 5, "anonymous");
            AppendUnsigned(text, day->m_anonymous);
            AppendIndent(text, 4);
            text.push_back('}');
        }
        if (!firstDay)
            AppendIndent(text, 3);
        text.push_back(']');
        // The days are written in any case, while these sections appear only with time figures.
        // WriteTail tests the same setting, so the sites and the totals have matching sections.
        if (m_in.settings.counted.timeFigures) {
            AppendMonths(text, 3, months);
            // The same month of different sites has the same key, so its figures meet in one entry
            // of the totals.
            for (const auto& [key, month] : months)
                m_totals.m_months[key].Add(month);
            AppendHours(text, 3, HoursOf(site));
            m_totals.m_hours.Add(HoursOf(site));
            // This call and the next also add the site to m_totals, so leaving one out would
            // change the tail as well as the site.
            WriteTransfers(text, site);
            WriteSessions(text, site);
        }
        AppendIndent(text, 2);
        text.push_back('}');
    }

    void WriteTail(CReportBuffer& out) override {
        const CRunSummary& summary = m_in.stats.Summary();
        std::string& text = out.Text();
        // With no site the bracket directly follows the one from WriteHead, which gives [].
        if (m_anySite)
            AppendIndent(text, 1);
        text.push_back(']');
        // All sites together.
        AppendKey(text, 1, "totals");
        text.push_back('{');
        AppendKey(text, 2, "sites", true);
        AppendUnsigned(text, m_sites);
        AppendTraffic(text, 2, m_totals);
        if (m_in.settings.counted.timeFigures) {
            AppendMonths(text, 2, m_totals.m_months);
            AppendHours(text, 2, m_totals.m_hours);
            // The totals have no medians: those of the single sites are not enough to work out the
            // median of all.
            const CTotalTransfers& t = m_totals.m_transfers;
            const CDayTable& days = m_in.stats.m_dayTable;
            AppendKey(text, 2, "transfers");
            text.push_back('{');
            AppendKey(text, 3, "downloads", true);
            AppendUnsigned(text, t.downloads);
            AppendKey(text, 3, "uploads");
            AppendUnsigned(text, t.uploads);
            AppendKey(text, 3, "timed");
            AppendUnsigned(text, t.timed);
            AppendKey(text, 3, "untimed");
            AppendUnsigned(text, t.untimed);
            AppendKey(text, 3, "seconds");
            AppendUnsigned(text, t.seconds);
            AppendKey(text, 3, "bytes_timed");
            AppendJsonNumber(text, t.timedBytes);
            AppendKey(text, 3, "average_rate");
            // All bytes over all seconds, not the mean of the sites' rates: 3000 bytes in 10
            // seconds and 1000 in 30 give 4000 / 40 = 100, while the mean of 300 and 33 would be
            // about 167. The divisor is at least 1 because the division is done even when there
            // are no seconds and null is written.
            AppendNumberOrNull(text, t.seconds > 0,
                               t.timedBytes /
                                   static_cast<double>(std::max<std::uint64_t>(t.seconds, 1)));
            const auto list = [&](const char* key,
                                  const std::vector<CTotalTransfers::CEntry>& entries) {
                // AppendTransferList wants entries and sites as two lists, so the pairs are split
                // here. Both are filled in the same step, which keeps their indexes matched.
                std::vector<CTransferEntry> plain;
                std::vector<std::string> sites;
                for (const auto& e : entries) {
                    plain.push_back(e.entry);
                    sites.push_back(e.site);
                }
                AppendKey(text, 3, key);
                AppendTransferList(text, 3, days, plain, &sites);
            };
            list("largest", t.largest);
            list("slowest", t.slowest);
            AppendIndent(text, 2);
            text.push_back('}');
            const CTotalSessions& s = m_totals.m_sessions;
            AppendKey(text, 2, "sessions");
            text.push_back('{');
            AppendKey(text, 3, "timed", true);
            AppendUnsigned(text, s.timed);
            AppendKey(text, 3, "untimed");
            AppendUnsigned(text, s.untimed);
            AppendKey(text, 3, "open");
            AppendUnsigned(text, s.open);
            AppendKey(text, 3, "longest_seconds");
            AppendNumberOrNull(text, s.timed > 0, static_cast<double>(s.longest));
            AppendIndent(text, 2);
            text.push_back('}');
        }
        AppendIndent(text, 1);
        text.push_back('}');
        // m_top is offered files only under this same setting, so without it there would be
        // nothing to list.
        if (m_in.settings.counted.saveNames) {
            AppendKey(text, 1, "top_files");
            text.push_back('[');
            bool firstFile = true;
            for (const CTopFiles::CEntry& entry : m_top.Entries()) {
                text.append(firstFile ? "" : ",");
                firstFile = false;
                AppendIndent(text, 2);
                text.push_back('{');
                AppendKey(text, 3, "site", true);
                AppendJsonText(text, entry.site);
                AppendKey(text, 3, "name");
                AppendJsonText(text, entry.name);
                AppendKey(text, 3, "count");
                AppendUnsigned(text, entry.count);
                AppendIndent(text, 2);
                text.push_back('}');
            }
            if (!firstFile)
                AppendIndent(text, 1);
            text.push_back(']');
        }
        AppendKey(text, 1, "summary");
        text.push_back('{');
        bool first = true;
        for (const CSummaryFigure& figure : SummaryFigures(summary)) {
            AppendKey(text, 2, figure.key, first);
            first = false;
            AppendUnsigned(text, figure.value);
        }
        // Only where it happened, so that the reports of other logs stay as
        // they were.
        if (summary.linesCut > 0) {
            // Passes no `first`, so it relies on at least one summary figure standing before it.
            AppendKey(text, 2, "lines_cut");
            AppendUnsigned(text, summary.linesCut);
        }
        AppendIndent(text, 1);
        // Closes the summary, then the outer object that WriteHead opened.
        text.append("}\n}\n");
    }

private:
    // The transfers of a site, and their part of all sites'.
    void WriteTransfers(std::string& text, CSiteStats& site) {
        // Stands in for the lists of a site that has no transfers, so that they come out as [].
        static const std::vector<CTransferEntry> kNone;
        CSiteTransfers* t = site.m_transfers.get();
        CTotalTransfers& all = m_totals.m_transfers;
        const CDayTable& days = m_in.stats.m_dayTable;
        double medianSeconds = 0, medianRate = 0;
        // Each result tells whether there is a median at all. The variable alone could not, as it
        // stays 0 when there is none or when the site has no transfers.
        const bool anySeconds = t && t->MedianSeconds(medianSeconds);
        const bool anyRate = t && t->MedianRate(medianRate);
        const std::uint64_t seconds = t ? t->Seconds() : 0;
        const double timedBytes = t ? t->TimedBytes() : 0.0;
        AppendKey(text, 3, "transfers");
        text.push_back('{');
        AppendKey(text, 4, "downloads", true);
        // A site without transfers gets zeros, nulls and empty lists under the same keys, so a
        // reader need not test for missing ones.
        AppendUnsigned(text, t ? t->Downloads() : 0);
        AppendKey(text, 4, "uploads");
        AppendUnsigned(text, t ? t->Uploads() : 0);
        AppendKey(text, 4, "timed");
        AppendUnsigned(text, t ? t->Timed() : 0);
        AppendKey(text, 4, "untimed");
        AppendUnsigned(text, t ? t->Untimed() : 0);
        AppendKey(text, 4, "seconds");
        AppendUnsigned(text, seconds);
        AppendKey(text, 4, "median_seconds");
        AppendNumberOrNull(text, anySeconds, medianSeconds);
        AppendKey(text, 4, "bytes_timed");
        AppendJsonNumber(text, timedBytes);
        AppendKey(text, 4, "average_rate");
        // As in the totals, the divisor is kept at 1 or more because the division comes before the
        // choice of null.
        AppendNumberOrNull(text, seconds > 0,
                           timedBytes / static_cast<double>(std::max<std::uint64_t>(seconds, 1)));
        AppendKey(text, 4, "median_rate");
        AppendNumberOrNull(text, anyRate, medianRate);
        AppendKey(text, 4, "largest");
        AppendTransferList(text, 4, days, t ? t->Largest() : kNone);
        AppendKey(text, 4, "slowest");
        AppendTransferList(text, 4, days, t ? t->Slowest() : kNone);
        AppendIndent(text, 3);
        text.push_back('}');
        // The return must come after the object is complete. Only the adding to the totals is
        // skipped, as there is nothing to add.
        if (!t)
            return;
        all.downloads += t->Downloads();
        all.uploads += t->Uploads();
        all.timed += t->Timed();
        all.untimed += t->Untimed();
        all.seconds += t->Seconds();
        all.timedBytes += t->TimedBytes();
        // Each list is merged with the comparison it is sorted by. Mixing the two up would spoil
        // the order that Offer's search depends on.
        all.Offer(site.m_address, t->Largest(), all.largest, CSiteTransfers::Larger);
        all.Offer(site.m_address, t->Slowest(), all.slowest, CSiteTransfers::Slower);
    }

    // "uploaded_files": each name the site received and how often, names in
    // byte order.
    void WriteUploads(CReportBuffer& out, CSiteStats& site) {
        std::string& text = out.Text();
        AppendKey(text, 3, "uploaded_files");
        text.push_back('[');
        // Stays true when the site has no upload table, so the array closes as [].
        bool first = true;
        // Names that may be many: written where they lie, none copied.
        if (site.m_uploads)
            site.m_uploads->RemoveAllInOrder([&](std::string_view name, std::uint32_t count) {
                text.append(first ? "" : ",");
                first = false;
                AppendIndent(text, 4);
                text.push_back('{');
                AppendKey(text, 5, "name", true);
                AppendJsonText(text, name);
                AppendKey(text, 5, "count");
                AppendUnsigned(text, count);
                AppendIndent(text, 4);
                text.push_back('}');
                // As with the files, the text may move on only after a complete entry.
                out.Flow();
            });
        if (!first)
            AppendIndent(text, 3);
        text.push_back(']');
    }

    // The sessions of a site, and their part of all sites'.
    void WriteSessions(std::string& text, const CSiteStats& site) {
        // Stands in for a site without sessions. `s` may refer to it, so it has to live until the
        // end of the method.
        const CSiteSessions none;
        const CSiteSessions& s = site.m_sessions ? *site.m_sessions : none;
        double median = 0;
        std::uint64_t longest = 0;
        // `anyTimed` decides for the median and for the longest, here and in the totals below.
        // Without a timed session both are null, not 0.
        const bool anyTimed = s.Median(median);
        s.Longest(longest);
        AppendKey(text, 3, "sessions");
        text.push_back('{');
        AppendKey(text, 4, "timed", true);
        AppendUnsigned(text, s.Timed());
        AppendKey(text, 4, "untimed");
        AppendUnsigned(text, s.Untimed());
        AppendKey(text, 4, "open");
        AppendUnsigned(text, s.Open());
        AppendKey(text, 4, "median_seconds");
        AppendNumberOrNull(text, anyTimed, median);
        AppendKey(text, 4, "longest_seconds");
        AppendNumberOrNull(text, anyTimed, static_cast<double>(longest));
        AppendKey(text, 4, "peak");
        AppendUnsigned(text, s.Peak());
        AppendKey(text, 4, "peak_date");
        // A peak of 0 means there were never sessions to place, so it has no date or time.
        AppendJsonDate(text, s.Peak() > 0 ? IsoDay(s.PeakDay()) : std::nullopt);
        AppendKey(text, 4, "peak_time");
        // The time can be unknown even where there is a peak, which a negative value shows; 0 is
        // midnight and is written.
        if (s.Peak() > 0 && s.PeakTime() >= 0)
            AppendJsonString(text, TimeOfDayText(s.PeakTime()));
        else
            text.append("null");
        AppendIndent(text, 3);
        text.push_back('}');
        CTotalSessions& all = m_totals.m_sessions;
        all.timed += s.Timed();
        all.untimed += s.Untimed();
        all.open += s.Open();
        // The longest of all is the greatest of the sites' values, not their sum. Sites with no
        // timed session leave it as it is.
        if (anyTimed)
            all.longest = std::max(all.longest, longest);
    }

    struct CTotalSessions {
        std::uint64_t timed = 0, untimed = 0, open = 0, longest = 0;
    };

    // The transfers of all sites together.
    struct CTotalTransfers {
        // Keeps its own copy of the address, because the list is written by WriteTail, long after
        // the call that handled the site.
        struct CEntry {
            std::string site;
            CTransferEntry entry;
        };
        std::uint64_t downloads = 0, uploads = 0, timed = 0, untimed = 0, seconds = 0;
        double timedBytes = 0;
        std::vector<CEntry> largest, slowest;

        // Merges a site's entries into a list of at most kListed. before(a, b) says whether a
        // belongs ahead of b, and `list` must already be in that order, as it is when filled only
        // from here with the same comparison.
        template <class Before>
        static void Offer(const std::string& site, const std::vector<CTransferEntry>& entries,
                          std::vector<CEntry>& list, Before before) {
            for (const CTransferEntry& entry : entries) {
                // upper_bound puts an entry behind its equals, so on a tie the site written first
                // stays ahead. If the limit were 3, offering 7 to 9, 7, 5 would give 9, 7, 7, 5,
                // and the 5 would drop off.
                const auto at = std::upper_bound(
                    list.begin(), list.end(), entry,
                    [&](const CTransferEntry& e, const CEntry& c) { return before(e, c.entry); });
                // The entry goes in before the length is checked. One that ranks behind a full
                // list is put at the end and removed again at once.
                list.insert(at, CEntry{site, entry});
                if (list.size() > CSiteTransfers::kListed)
                    list.pop_back();
            }
        }
    };

    const std::vector<std::uint32_t> m_ranks; // of the days in date order
    bool m_anySite = false;
    // All sites together, and their most downloaded files.
    std::uint64_t m_sites = 0;
    // The first four names are those of a site's own figures, which lets AppendTraffic take
    // either. The hours, transfers, sessions and months are filled only with time figures.
    struct {
        double m_kbDownloaded = 0;
        double m_kbUploaded = 0;
        std::uint64_t m_visitors = 0;
        std::uint64_t m_anonymous = 0;
        CSiteHours m_hours;
        CTotalTransfers m_transfers;
        CTotalSessions m_sessions;
        std::map<CMonthKey, CDayStats> m_months;
    } m_totals;
    CTopFiles m_top{kTopFilesOfAllSites};
};

} // namespace

// The class is hidden in the unnamed namespace, so other code gets it only from here, and owns and
// drives it through CReportWriter.
std::unique_ptr<CReportWriter> MakeJsonReport(const CReportInput& input) {
    return std::make_unique<CJsonReport>(input);
}

} // namespace orvelle::report
