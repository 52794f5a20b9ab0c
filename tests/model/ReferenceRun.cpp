/*
 * Replays a log text in one pass, line by line, into figures per site, and then derives totals,
 * medians, top lists, CSV tables and the text report from that one result. The replay follows
 * connections by their number: an opening line ties the number to a site address, and transfer and
 * closing lines find their site through it, so a line counts only while its connection is open.
 * Sites stand in the order of their first counted connection, and the outputs walk them backwards,
 * the latest found first. That order also matters to the sums, because kilobytes are added as
 * doubles and another order can change the last digits. Byte counts run beside the kilobytes as
 * exact integers for as long as every size is a whole number of bytes.
 */
#include "model/ReferenceRun.h"

#include "model/ReferenceLog.h"
#include "platform/Text.h"
#include "platform/Time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>

namespace orvelle::model {

namespace {

const std::string kFieldsMessage =
    "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)";

// Checks the date fields as the dialog does; To left empty stands for today.
std::string CheckDates(const CReferenceSettings& s, int (&v)[6]) {
    // The six fields are month, day, year of From and then of To. They are stored in `v` before
    // any check, so a refused range still leaves the typed numbers there.
    for (int i = 0; i < 6; ++i)
        v[i] = AtoI(s.fields[i]);
    const auto in = [](int value, int low, int high) { return value >= low && value <= high; };
    const bool fromValid = in(v[2], 1980, 2037) && in(v[0], 1, 12) && in(v[1], 1, 31);
    // Three zeros in To select today; a zero in only one or two of them fails the range check
    // below.
    if (v[3] == 0 && v[4] == 0 && v[5] == 0) {
        if (!fromValid)
            return kFieldsMessage;
        // Today comes from the settings and not from the clock, so the same settings give the same
        // range on each run.
        const CTime today = CTime::FromTimeT(s.now);
        v[3] = today.GetMonth();
        v[4] = today.GetDay();
        v[5] = static_cast<int>(today.GetYear());
    } else if (!fromValid || !in(v[5], 1980, 2037) || !in(v[3], 1, 12) || !in(v[4], 1, 31)) {
        return kFieldsMessage;
    }
    // The comparison is strict: From and To on the same day are refused, although the window
    // itself includes both of its ends.
    if (!(CTime::FromDate(v[2], v[0], v[1]) < CTime::FromDate(v[5], v[3], v[4])))
        return "Invalid date range";
    // The empty message means success; ReferenceRun goes on only when it gets one.
    return {};
}

// Where the numbers form no date nothing is written, not even the line end that belongs to
// `format`.
void AppendDate(std::string& out, int year, int month, int day, std::string_view format) {
    if (const auto point = CTime::FromDate(year, month, day))
        point->Format(out, format);
}

// The day of a line, by its date fields, as the date of the report names it.
CReferenceDay& DayOf(CReferenceSite& site, const CLogLine& line) {
    // Lines whose fields form no date share the one key {true, 0}, so they are still counted, in a
    // day of their own. The flag keeps that key apart from a real day number 0.
    const auto point = CTime::FromDate(line.GetYear(), line.GetMonth(), line.GetDay());
    CReferenceDay& day = site.days[point ? CReferenceDayKey{false, point->GetDayNumber()}
                                         : CReferenceDayKey{true, 0}];
    // The name is written once, by the first line of the day; the day without a date keeps an
    // empty name.
    if (point && day.date.empty())
        point->Format(day.date, "%Y-%m-%d");
    return day;
}

// The hour of a line's time of day, or -1.
int HourOf(const CLogLine& line) {
    const std::string& text = line.m_text;
    const std::size_t anchor = text.find("] ");
    // The time takes characters 14 to 21 after the anchor, hence 22 in all. In "] Tue 05Nov02
    // 14:07:33" the bracket is character 0, the day starts at 6, the month at 8, the year at 11
    // and the time at 14.
    if (anchor == std::string::npos || text.size() < anchor + 22)
        return -1;
    const std::string time = text.substr(anchor + 14, 8);
    // With all six places known to be digits, the std::stoi calls below cannot throw. The cast is
    // needed because std::isdigit is undefined for negative char values.
    for (const int i : {0, 1, 3, 4, 6, 7})
        if (!std::isdigit(static_cast<unsigned char>(time[i])))
            return -1;
    if (time[2] != ':' || time[5] != ':')
        return -1;
    const int hours = std::stoi(time.substr(0, 2));
    // A second of 60 is refused as well, so "23:59:60" has no hour.
    if (hours > 23 || std::stoi(time.substr(3, 2)) > 59 || std::stoi(time.substr(6, 2)) > 59)
        return -1;
    return hours;
}

// The weekday of a line's date, Monday 0, or -1.
int WeekdayOf(const CLogLine& line) {
    const auto point = CTime::FromDate(line.GetYear(), line.GetMonth(), line.GetDay());
    if (!point)
        return -1;
    const std::chrono::year_month_day date{
        std::chrono::year{static_cast<int>(point->GetYear())},
        std::chrono::month{static_cast<unsigned>(point->GetMonth())},
        std::chrono::day{static_cast<unsigned>(point->GetDay())}};
    // The ISO encoding runs from Monday 1 to Sunday 7; less one it is the index into byWeekday and
    // into the weekday names of the hours CSV.
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.iso_encoding()) - 1;
}

// The hours of `site` that a line counts in: of all days, and of its weekday.
std::vector<CReferenceHour*> HoursOf(CReferenceSite& site, const CLogLine& line) {
    // A line without a readable time counts in no hour. One with a time but no valid date counts
    // in byHour only, so the weekday figures can add up to less than those of all days.
    const int hour = HourOf(line);
    if (hour < 0)
        return {};
    // The pointers lead into `site`, so they must be used before another site is added to the
    // list, which may move the elements.
    std::vector<CReferenceHour*> hours{&site.hours.byHour[hour]};
    if (const int weekday = WeekdayOf(line); weekday >= 0)
        hours.push_back(&site.hours.byWeekday[weekday][hour]);
    return hours;
}

// The time of a line's day, "hh:mm:ss", or empty.
std::string TimeOf(const CLogLine& line) {
    if (HourOf(line) < 0)
        return {};
    // HourOf has already proved that the anchor exists and that eight characters follow at 14, so
    // neither find nor substr can fail here.
    return line.m_text.substr(line.m_text.find("] ") + 14, 8);
}

// The moment of a line in seconds since 1 January 1970 of the date and time
// it writes, or nothing.
std::optional<std::int64_t> MomentOf(const CLogLine& line) {
    const auto point = CTime::FromDate(line.GetYear(), line.GetMonth(), line.GetDay());
    const std::string time = TimeOf(line);
    if (!point || time.empty())
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{static_cast<int>(point->GetYear())},
        std::chrono::month{static_cast<unsigned>(point->GetMonth())},
        std::chrono::day{static_cast<unsigned>(point->GetDay())}};
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    // No time zone enters the sum. 2 January 1970 at 01:02:03 gives 1 * 86400 + 3600 + 120 + 3 =
    // 90123.
    return days * 86400 + std::stoll(time.substr(0, 2)) * 3600 +
           std::stoll(time.substr(3, 2)) * 60 + std::stoll(time.substr(6, 2));
}

// The position of the "successfully (" that ends a transfer line's name.
std::size_t TransferEnd(const std::string& text, bool sent) {
    // The search for the end starts behind the phrase and the blank after it, so a "successfully
    // (" earlier in the line is not taken. A line that stops right after the phrase has no end.
    const std::string phrase = sent ? "Sent file" : "Received file";
    const std::size_t at = text.find(phrase);
    if (at == std::string::npos || at + phrase.size() + 1 > text.size())
        return std::string::npos;
    return text.find("successfully (", at + phrase.size() + 1);
}

// The whole seconds a transfer took, or -1 where the line does not give them in the expected form;
// callers treat a negative value as untimed.
std::int64_t SecondsOf(const CLogLine& line, bool sent) {
    const std::size_t end = TransferEnd(line.m_text, sent);
    if (end == std::string::npos)
        return -1;
    // "successfully (" has 14 characters, so `rest` starts at the number. For "12 sec - " two
    // digits are counted, " sec -" is found at 2, and the result is 12.
    const std::string rest = line.m_text.substr(end + 14);
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    // Nine digits at most keep the number within the range of a 32-bit integer, so std::stoll
    // cannot overflow.
    if (digits == 0 || digits > 9 || rest.compare(digits, 6, " sec -") != 0)
        return -1;
    return std::stoll(rest.substr(0, digits));
}

// The name between "Received file " and the blank before "successfully (", or empty where the line
// has no such end.
std::string ReceivedNameOf(const CLogLine& line) {
    const std::size_t end = TransferEnd(line.m_text, false);
    if (end == std::string::npos)
        return {};
    // The phrase is 13 characters and a blank. In "Received file a.txt successfully (" the name
    // starts at 14 and the end is at 20, so 20 - 1 - 14 = 5 characters are taken. With no name
    // `end` equals `start`, and the length would wrap below zero without the test.
    const std::size_t start = line.m_text.find("Received file") + 14;
    return end > start ? line.m_text.substr(start, end - 1 - start) : std::string();
}

// The ten first of `transfers` by `before`, the earlier first among equals.
template <class Before>
std::vector<CReferenceTransfer> FirstTen(std::vector<CReferenceTransfer> transfers, Before before) {
    // Stability gives the tie rule only because the transfers arrive in log order. `before` must
    // be a strict ordering, so values that are NaN have to be left out by the caller.
    std::stable_sort(transfers.begin(), transfers.end(), before);
    if (transfers.size() > 10)
        transfers.resize(10);
    return transfers;
}

// The middle value, or the mean of the two middle ones: {10, 1, 3} gives 3 and {10, 1, 4, 3} gives
// (3 + 4) / 2 = 3.5. `values` must not be empty, as n / 2 - 1 would wrap; callers test that first.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A CSV cell of bytes after its comma, empty where there are none.
void AppendBytesCell(std::string& out, const std::optional<std::uint64_t>& bytes) {
    out += ',';
    if (bytes)
        out += std::to_string(*bytes);
}

// Adds one hour's figures to a sum. The kilobytes are doubles, so callers must keep to report
// order for results that match to the last digit.
void AddHour(CReferenceHour& sum, const CReferenceHour& hour) {
    sum.kbDown += hour.kbDown;
    sum.kbUp += hour.kbUp;
    sum.bytesDown.Add(hour.bytesDown);
    sum.bytesUp.Add(hour.bytesUp);
    sum.downloads += hour.downloads;
    sum.uploads += hour.uploads;
    sum.connections += hour.connections;
}

} // namespace

// 2 to the power 53: below it a double holds every whole number exactly, so a byte count read from
// one is not yet rounded.
constexpr std::uint64_t kExactBytes = std::uint64_t{1} << 53;

// Adds a size if it is a whole number of bytes: 1.5 KB adds 1536, while 0.0001 KB is 0.1024 bytes
// and ends the exact count. NaN fails the comparisons and ends it too. Nothing is added to `sum`
// then, which ReferenceBytes no longer reads once `whole` is false.
void CReferenceBytes::AddSize(double kilobytes) {
    const double bytes = kilobytes * 1024;
    if (bytes >= 0 && bytes < static_cast<double>(kExactBytes) && bytes == std::floor(bytes))
        Add({static_cast<std::uint64_t>(bytes), true});
    else
        whole = false;
}

void CReferenceBytes::Add(const CReferenceBytes& other) {
    // Must come before the addition, since it tests the sum to be. Once false, `whole` stays
    // false; while it is true, `sum` is below the limit, so the test itself cannot wrap.
    whole = whole && other.whole && sum + other.sum < kExactBytes;
    sum += other.sum;
}

// The exact sum where there is one, otherwise the kilobytes turned into bytes and rounded.
std::optional<std::uint64_t> ReferenceBytes(const CReferenceBytes& bytes, double kilobytes) {
    if (bytes.whole)
        return bytes.sum;
    const double rounded = std::round(kilobytes * 1024);
    // The upper bound is 2 to the power 64, the first value too large for the result type. Written
    // as a negated test, it refuses NaN as well, whose conversion to an integer would be
    // undefined.
    if (!(rounded >= 0 && rounded < 18446744073709551616.0))
        return std::nullopt;
    return static_cast<std::uint64_t>(rounded);
}

// The same for two sums taken together. `kilobytes` must be the size of both, since it stands in
// when either sum is not whole or the two reach the limit together.
std::optional<std::uint64_t> ReferenceBytes(const CReferenceBytes& a, const CReferenceBytes& b,
                                            double kilobytes) {
    CReferenceBytes both = a;
    both.Add(b);
    return ReferenceBytes(both, kilobytes);
}

// Reads the log once and gathers the figures per site. A message in the result means that the
// dates were refused and no line was read.
CReferenceRun ReferenceRun(const std::string& log, const CReferenceSettings& s) {
    CReferenceRun run;
    if (!s.noDateFilter) {
        run.message = CheckDates(s, run.fields);
        if (!run.message.empty())
            return run;
    }
    const auto from = CTime::FromDate(run.fields[2], run.fields[0], run.fields[1]);
    const auto to = CTime::FromDate(run.fields[5], run.fields[3], run.fields[4]);
    // Both ends belong to the window, and a line without a valid date lies outside it. With the
    // filter off `from` and `to` are never dereferenced, which matters because the fields were not
    // checked then.
    const auto inWindow = [&](const CLogLine& line) {
        if (s.noDateFilter)
            return true;
        const auto point = CTime::FromDate(line.GetYear(), line.GetMonth(), line.GetDay());
        return point && *point >= *from && *point <= *to;
    };
    const auto analysed = [&](std::string_view address) { return s.allSites || s.site == address; };

    // An entry lives from a counted connection line to its closing line. `open` and `began` gain
    // and lose their numbers together.
    std::map<std::int32_t, std::string> open;
    std::map<std::int32_t, std::optional<std::int64_t>> began; // of the open connections
    // Positions in run.sites rather than pointers, which could dangle when the list grows.
    std::map<std::string, std::size_t> siteIndex;
    // Numbers the counted transfers across all sites, so that ReferenceAllTransfers can restore
    // log order.
    std::uint64_t transfers = 0;
    CReferenceLog reader(log);
    while (!reader.AtEnd()) {
        const CLogLine line(reader.ReadLine());
        ++run.linesRead;
        // First and last line are taken before the date filter, so the report's start and finish
        // dates describe the lines read and not the window.
        if (run.linesRead == 1)
            run.first = line;
        run.last = line;
        // The line that stops the run is still counted in linesRead and kept as the last one, but
        // adds nothing to a site.
        if (run.linesRead == s.stopAtLine)
            break;
        // The filter also decides on connections: if the opening line lies outside the window, the
        // number is never opened and its later transfers do not count. If only the closing line
        // lies outside, the session stays open.
        if (!inWindow(line))
            continue;
        const std::string_view tag = line.GetTag();
        if (tag == "[5]") {
            const std::string address(line.GetLocalAddress());
            if (!address.empty()) {
                if (!analysed(address))
                    continue;
                const std::int32_t number = line.GetConnectionNumber().value_or(0);
                // A second connection line for a number still open is ignored whole: no visitor,
                // no new session, and the following line is not read ahead.
                if (open.count(number))
                    continue;
                open[number] = address;
                // The line after a connection tells who logged in, so it is read ahead here,
                // outside linesRead and run.last. The position is noted first so that the line can
                // be put back.
                const std::uint64_t back = reader.GetPosition();
                const CLogLine next(reader.ReadLine());
                if (!siteIndex.count(address)) {
                    // The size before the insertion is the index the new site gets.
                    siteIndex[address] = run.sites.size();
                    run.sites.emplace_back().address = address;
                }
                CReferenceSite& target = run.sites[siteIndex[address]];
                CReferenceDay& day = DayOf(target, line);
                for (CReferenceHour* hour : HoursOf(target, line))
                    ++hour->connections;
                began[number] = MomentOf(line);
                CReferenceSessions& sessions = target.sessions;
                // Only a strictly higher count moves the peak, so its date and time are those of
                // the first moment it was reached. With open counts 1, 2, 1, 2 they stay with the
                // first 2.
                if (++sessions.open > sessions.peak) {
                    sessions.peak = sessions.open;
                    sessions.peakDate = day.date;
                    sessions.peakTime = TimeOf(line);
                }
                switch (next.GetLoginKind()) {
                case LoginKind::User:
                    ++target.visitors;
                    ++day.visitors;
                    break;
                case LoginKind::Closing:
                    // A closing line directly after the connection has to pass through the main
                    // loop as well, or the session would never end. The visitor then counts as
                    // anonymous.
                    reader.Seek(back);
                    [[fallthrough]];
                case LoginKind::Anonymous:
                    ++target.anonymous;
                    ++day.anonymous;
                    break;
                }
            } else if (line.IsClosingConnection()) {
                // Closing lines for numbers that are not open, such as those of sites left out,
                // change nothing.
                if (const auto number = line.GetConnectionNumber(); number && open.count(*number)) {
                    CReferenceSessions& sessions = run.sites[siteIndex.at(open[*number])].sessions;
                    --sessions.open;
                    const auto start = began[*number], end = MomentOf(line);
                    // A length needs both moments in the right order; opened at 23:59:50 and
                    // closed at 00:00:20 the next day gives 30. Any other session still ends, but
                    // counts as untimed.
                    if (start && end && *end >= *start)
                        sessions.lengths.push_back(*end - *start);
                    else
                        ++sessions.untimed;
                    // Frees the number, so that a later connection may use it again, possibly for
                    // another site.
                    open.erase(*number);
                    began.erase(*number);
                }
            }
            continue;
        }
        // Tag and phrase must agree; from here on `sent` false means a received file.
        const bool sent = tag == "[3]" && line.IsSentFile();
        if (!sent && !(tag == "[4]" && line.IsReceivedFile()))
            continue;
        const auto number = line.GetConnectionNumber();
        if (!number || !open.count(*number) || !analysed(open[*number]))
            continue;
        CReferenceSite& target = run.sites[siteIndex.at(open[*number])];
        // Day and hours follow the transfer's own line, so a session across midnight spreads over
        // two days.
        CReferenceDay& day = DayOf(target, line);
        for (CReferenceHour* hour : HoursOf(target, line)) {
            (sent ? hour->kbDown : hour->kbUp) += line.GetTransferSize();
            (sent ? hour->bytesDown : hour->bytesUp).AddSize(line.GetTransferSize());
            ++(sent ? hour->downloads : hour->uploads);
        }
        // Kept in log order, which the tie rule of FirstTen relies on. The size is in bytes here,
        // and seconds of -1 mark an untimed transfer.
        target.transfers.push_back(
            {sent, line.GetTransferSize() * 1024, SecondsOf(line, sent),
             sent ? std::string(line.GetSentFileName()) : ReceivedNameOf(line), day.date,
             TimeOf(line), transfers++});
        if (sent) {
            target.kbDown += line.GetTransferSize();
            day.kbDown += line.GetTransferSize();
            target.bytesDown.AddSize(line.GetTransferSize());
            day.bytesDown.AddSize(line.GetTransferSize());
            ++day.downloads;
            // Without saveNames the name maps stay empty, and so does the list of
            // ReferenceTopFiles.
            if (s.saveNames)
                ++target.files[std::string(line.GetSentFileName())];
        } else {
            target.kbUp += line.GetTransferSize();
            day.kbUp += line.GetTransferSize();
            target.bytesUp.AddSize(line.GetTransferSize());
            day.bytesUp.AddSize(line.GetTransferSize());
            ++day.uploads;
            if (s.saveNames)
                ++target.uploaded[ReceivedNameOf(line)];
        }
    }
    return run;
}

CReferenceTotals ReferenceTotals(const CReferenceRun& run) {
    CReferenceTotals totals;
    // Added in report order, as the report adds them.
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site) {
        // Regrouping doubles can change a sum: (0.1 + 0.2) + 0.3 and 0.1 + (0.2 + 0.3) differ in
        // the last digit.
        ++totals.sites;
        totals.kbDown += site->kbDown;
        totals.kbUp += site->kbUp;
        totals.bytesDown.Add(site->bytesDown);
        totals.bytesUp.Add(site->bytesUp);
        totals.visitors += site->visitors;
        totals.anonymous += site->anonymous;
    }
    return totals;
}

CReferenceHours ReferenceTotalHours(const CReferenceRun& run) {
    CReferenceHours totals;
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site)
        for (int h = 0; h < 24; ++h) {
            AddHour(totals.byHour[h], site->hours.byHour[h]);
            for (int w = 0; w < 7; ++w)
                AddHour(totals.byWeekday[w][h], site->hours.byWeekday[w][h]);
        }
    return totals;
}

namespace {

// NaN is neither larger nor smaller than any number, which breaks the ordering that sorting needs;
// transfers without a size are therefore left out before this is used.
bool Larger(const CReferenceTransfer& a, const CReferenceTransfer& b) {
    return a.bytes > b.bytes;
}
bool Slower(const CReferenceTransfer& a, const CReferenceTransfer& b) {
    return a.seconds > b.seconds;
}

// The counts and sums of `transfers`, and their lists.
CReferenceTransferFigures Figures(const std::vector<CReferenceTransfer>& transfers) {
    CReferenceTransferFigures f;
    std::vector<CReferenceTransfer> sized, timed;
    for (const CReferenceTransfer& t : transfers) {
        // Each transfer counts here, with or without size and time, so downloads and uploads
        // together equal timed and untimed together.
        ++(t.sent ? f.downloads : f.uploads);
        if (!std::isnan(t.bytes))
            sized.push_back(t);
        // Zero seconds is a valid time; only negative values mean that none was read.
        if (t.seconds < 0) {
            ++f.untimed;
            continue;
        }
        ++f.timed;
        f.seconds += static_cast<std::uint64_t>(t.seconds);
        f.timedBytes += t.bytes;
        timed.push_back(t);
    }
    f.largest = FirstTen(sized, Larger);
    f.slowest = FirstTen(timed, Slower);
    return f;
}

} // namespace

CReferenceTransferFigures ReferenceTransferFigures(const CReferenceSite& site) {
    CReferenceTransferFigures f = Figures(site.transfers);
    std::vector<double> seconds, rates;
    for (const CReferenceTransfer& t : site.transfers) {
        if (t.seconds < 0)
            continue;
        seconds.push_back(static_cast<double>(t.seconds));
        // A transfer of zero seconds has no rate but still counts in the median of seconds. 2048
        // bytes in 4 seconds give a rate of 512 bytes per second.
        if (t.seconds > 0 && !std::isnan(t.bytes))
            rates.push_back(t.bytes / static_cast<double>(t.seconds));
    }
    f.anySeconds = !seconds.empty();
    if (f.anySeconds)
        f.medianSeconds = Median(seconds);
    f.anyRate = !rates.empty();
    if (f.anyRate)
        f.medianRate = Median(rates);
    return f;
}

CReferenceTransferFigures ReferenceAllTransfers(const CReferenceRun& run) {
    // The sums added site by site in report order, as the report adds them.
    CReferenceTransferFigures all;
    // The ten of all sites are chosen anew from the single transfers, each paired with its
    // address, because the lists carry no site. Medians are not worked out here.
    std::vector<std::pair<std::string, CReferenceTransfer>> every;
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site) {
        const CReferenceTransferFigures f = Figures(site->transfers);
        all.downloads += f.downloads;
        all.uploads += f.uploads;
        all.timed += f.timed;
        all.untimed += f.untimed;
        all.seconds += f.seconds;
        all.timedBytes += f.timedBytes;
        for (const CReferenceTransfer& t : site->transfers)
            every.push_back({site->address, t});
    }
    // Every transfer of every site, the earlier in the log first among equals.
    std::sort(every.begin(), every.end(),
              [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    // Fills two parallel lists: sites[i] is the address of list[i]. `keep` runs before the sort,
    // so `before` never sees a value it cannot order.
    const auto firstTen = [&](auto keep, auto before, std::vector<CReferenceTransfer>& list,
                              std::vector<std::string>& sites) {
        std::vector<std::pair<std::string, CReferenceTransfer>> kept;
        for (const auto& entry : every)
            if (keep(entry.second))
                kept.push_back(entry);
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const auto& a, const auto& b) { return before(a.second, b.second); });
        for (std::size_t i = 0; i < kept.size() && i < 10; ++i) {
            sites.push_back(kept[i].first);
            list.push_back(kept[i].second);
        }
    };
    firstTen([](const CReferenceTransfer& t) { return !std::isnan(t.bytes); }, Larger, all.largest,
             all.largestSites);
    firstTen([](const CReferenceTransfer& t) { return t.seconds >= 0; }, Slower, all.slowest,
             all.slowestSites);
    return all;
}

std::vector<CReferenceTopFile> ReferenceTopFiles(const CReferenceRun& run, std::size_t size) {
    // Every file of every site, then sorted whole: the order of report and
    // name among equal counts is that of the list, which stable_sort keeps.
    std::vector<CReferenceTopFile> all;
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site)
        for (const auto& [name, count] : site->files)
            all.push_back({site->address, name, count});
    // Higher counts first, then names in ascending order, then report order. With "a.zip" 3 times
    // at two sites and "b.zip" 5 times, "b.zip" leads and the two "a.zip" follow, the site found
    // later first.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.name < b.name;
    });
    if (all.size() > size)
        all.resize(size);
    return all;
}

std::string ReferenceDaysCsv(const CReferenceRun& run) {
    std::string out = "site,date,kb_downloaded,kb_uploaded,downloads,uploads,visitors,anonymous,"
                      "bytes_downloaded,bytes_uploaded\r\n";
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site) {
        // One row per day that has counted lines. The day without a date gives an empty date cell,
        // so the columns keep their places.
        for (const auto& [key, day] : site->days) {
            AppendCsvText(out, site->address);
            out += ',';
            out += day.date;
            out += ',';
            AppendShortest(out, day.kbDown);
            out += ",";
            AppendShortest(out, day.kbUp);
            for (const std::uint32_t count :
                 {day.downloads, day.uploads, day.visitors, day.anonymous})
                (out += ',') += std::to_string(count);
            // The exact byte count where one was kept, otherwise one rounded from the kilobytes.
            AppendBytesCell(out, ReferenceBytes(day.bytesDown, day.kbDown));
            AppendBytesCell(out, ReferenceBytes(day.bytesUp, day.kbUp));
            out += "\r\n";
        }
    }
    return out;
}

CReferenceSessionFigures ReferenceSessionFigures(const CReferenceSite& site) {
    CReferenceSessionFigures f;
    const CReferenceSessions& s = site.sessions;
    f.timed = s.lengths.size();
    f.untimed = s.untimed;
    // Sessions whose closing line was not counted by the end of the run; they are in neither timed
    // nor untimed.
    f.open = s.open;
    f.anyTimed = !s.lengths.empty();
    if (f.anyTimed) {
        std::vector<double> lengths(s.lengths.begin(), s.lengths.end());
        f.median = Median(lengths);
        f.longest = *std::max_element(s.lengths.begin(), s.lengths.end());
    }
    return f;
}

CReferenceSessionFigures ReferenceAllSessions(const CReferenceRun& run) {
    CReferenceSessionFigures all;
    // Counts and a maximum do not depend on the order of the sites, so this loop need not run
    // backwards. The median is left unset, since it cannot be had from the medians of the sites.
    for (const CReferenceSite& site : run.sites) {
        const CReferenceSessionFigures f = ReferenceSessionFigures(site);
        all.timed += f.timed;
        all.untimed += f.untimed;
        all.open += f.open;
        all.anyTimed = all.anyTimed || f.anyTimed;
        all.longest = std::max(all.longest, f.longest);
    }
    return all;
}

namespace {

// Adds the figures of `day` (a day or a month) to `sum`.
void AddDay(CReferenceDay& sum, const CReferenceDay& day) {
    // The date is not touched; callers set it on the sum themselves.
    sum.kbDown += day.kbDown;
    sum.kbUp += day.kbUp;
    sum.bytesDown.Add(day.bytesDown);
    sum.bytesUp.Add(day.bytesUp);
    sum.downloads += day.downloads;
    sum.uploads += day.uploads;
    sum.visitors += day.visitors;
    sum.anonymous += day.anonymous;
}

} // namespace

CReferenceMonths ReferenceMonths(const CReferenceSite& site) {
    CReferenceMonths months;
    for (const auto& [key, day] : site.days) {
        // The key is {no date, {year, month}}, so the day without a date gets a month of its own.
        std::pair<bool, std::pair<int, int>> month{true, {0, 0}};
        if (!key.first) {
            // "YYYY-MM-DD": the year is what comes before the last six.
            const std::string& date = day.date;
            // Counted from the end so that the year may have any length: "2003-11-05" has 10
            // characters, the first 4 give 2003 and the two from position 5 give 11. The date of
            // the sum below drops the last three and reads "2003-11".
            month = {false,
                     {std::stoi(date.substr(0, date.size() - 6)),
                      std::stoi(date.substr(date.size() - 5, 2))}};
        }
        CReferenceDay& sum = months[month];
        sum.date = key.first ? std::string() : day.date.substr(0, day.date.size() - 3);
        AddDay(sum, day);
    }
    return months;
}

CReferenceMonths ReferenceAllMonths(const CReferenceRun& run) {
    CReferenceMonths all;
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site)
        for (const auto& [key, month] : ReferenceMonths(*site)) {
            // Adds sums that are already made per site, so the doubles are grouped by site first
            // and then across sites.
            CReferenceDay& sum = all[key];
            sum.date = month.date;
            AddDay(sum, month);
        }
    return all;
}

std::string ReferenceHoursCsv(const CReferenceRun& run) {
    std::string out = "site,weekday,hour,kb_downloaded,kb_uploaded,downloads,uploads,connections,"
                      "bytes_downloaded,bytes_uploaded\r\n";
    const auto row = [&](const std::string& site, const char* weekday, int h,
                         const CReferenceHour& hour) {
        // Hours without any transfer or connection get no row, so a site has at most 24 rows for
        // "all" and 168 for the weekdays.
        if (hour.downloads == 0 && hour.uploads == 0 && hour.connections == 0)
            return;
        AppendCsvText(out, site);
        out += std::string(",") + weekday + "," + std::to_string(h) + ",";
        AppendShortest(out, hour.kbDown);
        out += ",";
        AppendShortest(out, hour.kbUp);
        for (const std::uint32_t count : {hour.downloads, hour.uploads, hour.connections})
            (out += ',') += std::to_string(count);
        AppendBytesCell(out, ReferenceBytes(hour.bytesDown, hour.kbDown));
        AppendBytesCell(out, ReferenceBytes(hour.bytesUp, hour.kbUp));
        out += "\r\n";
    };
    // The order must match WeekdayOf, where Monday is 0.
    static const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site) {
        for (int h = 0; h < 24; ++h)
            row(site->address, "all", h, site->hours.byHour[h]);
        for (int w = 0; w < 7; ++w)
            for (int h = 0; h < 24; ++h)
                row(site->address, kWeekdays[w], h, site->hours.byWeekday[w][h]);
    }
    return out;
}

// Builds the text report from a finished run. The time printed is that of the settings, so the
// output can be compared with an expected text.
std::string ReferenceReport(const CReferenceRun& run, const CReferenceSettings& s,
                            const std::string& logPath, const std::string& notice) {
    const std::string rule(50, '_');
    std::string out =
        rule + "\r\n\t\t\tORVELLE : Log File \r\n\t\t" + notice + "\r\n" + rule + "\r\n";
    CTime::FromTimeT(s.now).Format(out, "Date : %A, %B, %d, %Y.  Time : %X\r\n\r\n");
    out += "FTP Log File : " + logPath + "\r\n";
    // A first or last line without a valid date drops its whole line from the report, line end
    // included.
    AppendDate(out, run.first.GetYear(), run.first.GetMonth(), run.first.GetDay(),
               "Starts on : %A, %B, %d, %Y.\r\n");
    AppendDate(out, run.last.GetYear(), run.last.GetMonth(), run.last.GetDay(),
               "Finishes on : %A, %B, %d, %Y.\r\n\r\n");
    if (s.noDateFilter) {
        out += "No date range.\r\n\r\n";
    } else {
        AppendDate(out, run.fields[2], run.fields[0], run.fields[1], "From : %A, %B, %d, %Y.\r\n");
        AppendDate(out, run.fields[5], run.fields[3], run.fields[4], "To : %A, %B, %d, %Y.\r\n");
    }
    const auto megabytes = [&](const char* label, double value) {
        out += label;
        AppendFixed2(out, value);
        out += " MB\r\n";
    };
    for (auto site = run.sites.rbegin(); site != run.sites.rend(); ++site) {
        out += "\r\n" + std::string(50, ':') + "\r\n\r\n-------------  Site : " + site->address +
               "\r\n";
        // 1/1024 is a power of two, so turning kilobytes into megabytes adds no rounding for
        // ordinary sizes.
        const double down = site->kbDown * (1.0 / 1024.0), up = site->kbUp * (1.0 / 1024.0);
        megabytes("Total Mbytes downloaded : ", down);
        megabytes("Total Mbytes uploaded : ", up);
        megabytes("Total Mbytes transferred : ", down + up);
        out += "Number of visitors : " + std::to_string(site->visitors) + "\t(not anonymous)\r\n";
        out += "Number of Anonymous : " + std::to_string(site->anonymous) + "\r\n";
        if (!s.saveNames)
            continue;
        out += site->files.empty() ? "NO file downloaded.\r\n" : "Files downloaded :\r\n";
        for (const auto& [name, count] : site->files) {
            std::string text = "    " + name + " ";
            // Dots fill the line up to column 90, where the count starts: a name of 9 characters
            // makes 4 + 9 + 1 = 14 and gets 76 dots. From 85 characters on there are no dots and
            // the count moves right.
            if (text.size() < 90)
                text.append(90 - text.size(), '.');
            out += text + std::to_string(count) + " time(s)\r\n";
        }
    }
    return out;
}

} // namespace orvelle::model
