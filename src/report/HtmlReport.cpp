// The report as one self-contained web page: the header, a table of the
// sites, charts of the traffic per day drawn as inline SVG, each with a table
// of its figures, the most downloaded files and the run summary. It asks for
// nothing from any other address and needs no script.
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

#include <algorithm>
#include <cmath>

namespace orvelle::report {

namespace {

// Files listed with a bar before the full list.
constexpr std::size_t kTopFiles = 25;
// Files of a site that the page lists all by name; of more, only the count.
constexpr std::size_t kListedFiles = 1000;

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Orvelle: FTP log report</title>
<style>
:root {
  --text: #1d232b; --muted: #5a6572; --back: #ffffff; --panel: #f3f5f8; --rule: #d5dbe3;
  --down: #2467b3; --up: #d9822b; --grid: #c9d1db;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #e3e8ee; --muted: #9aa6b4; --back: #15191e; --panel: #1f252c; --rule: #38414c;
    --down: #5ea1f0; --up: #f0a95e; --grid: #3b4550;
  }
}
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 72rem; padding: 1.5rem; color: var(--text);
  background: var(--back); font: 15px/1.45 system-ui, sans-serif; }
a { color: inherit; }
.scroll { overflow-x: auto; }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.25rem; margin: 2rem 0 .6rem; border-bottom: 1px solid var(--rule); }
h3 { font-size: 1.05rem; margin: 1.2rem 0 .4rem; }
.notice { color: var(--muted); margin: 0 0 1rem; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
table { border-collapse: collapse; margin: .4rem 0; }
th, td { padding: .25rem .6rem; border-bottom: 1px solid var(--rule); text-align: left;
  vertical-align: top; }
thead th { background: var(--panel); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.name { overflow-wrap: anywhere; }
figure { margin: .6rem 0 1rem; }
svg.chart { display: block; width: 100%; height: auto; max-width: 60rem; }
svg.chart text { fill: var(--muted); font: 11px system-ui, sans-serif; }
svg.chart .grid { stroke: var(--grid); stroke-width: 1; }
svg.chart .gap { stroke: var(--muted); stroke-width: 1.5; fill: none; }
svg.chart .down, .key .down { fill: var(--down); background: var(--down); }
svg.chart .up, .key .up { fill: var(--up); background: var(--up); }
.key { color: var(--muted); font-size: .9rem; margin: .2rem 0; }
.key span { display: inline-block; width: .8rem; height: .8rem; margin: 0 .3rem 0 .8rem;
  vertical-align: -.1rem; }
.bar { display: inline-block; height: .7rem; background: var(--down); }
td.bar-cell { width: 30%; min-width: 8rem; }
details { margin: .3rem 0 .8rem; }
summary { cursor: pointer; color: var(--muted); }
.empty, .more { color: var(--muted); font-style: italic; }
.key span, .bar, svg.chart rect { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
@media print {
  :root { --text: #000; --muted: #333; --back: #fff; --panel: #eee; --rule: #999;
    --down: #2467b3; --up: #d9822b; --grid: #bbb; }
  body { max-width: none; padding: 0; font-size: 11pt; }
  section, figure, tr { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
}
</style>
</head>
<body>
)";

void AppendHtml(std::string& out, std::string_view utf8) {
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            // Control characters other than tab and line ends are not allowed
            // in a page: they are shown as the replacement character.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out.append("\xEF\xBF\xBD");
            else if (c == '\x7F')
                out.append("\xEF\xBF\xBD");
            else
                out.push_back(c);
            break;
        }
    }
}

// Text from the log or the command line, read as Latin-1 where it is not
// UTF-8, escaped.
void AppendText(std::string& out, std::string_view text) {
    AppendHtml(out, ToUtf8(text));
}

void AppendMegabytes(std::string& out, double kilobytes) {
    AppendFixed2(out, kilobytes * kMegabytesPerKilobyte);
}

// A long date of the header, as the text report writes it; nothing when it
// cannot be represented.
std::string LongDate(int year, int month, int day) {
    std::string text;
    if (const auto point = CTime::FromDate(year, month, day))
        point->Format(text, "%A, %B %d, %Y");
    return text;
}

void AppendFact(std::string& out, std::string_view term, std::string_view value) {
    out.append("<dt>").append(term).append("</dt><dd>");
    AppendText(out, value);
    out.append("</dd>\n");
}

void AppendCell(std::string& out, double kilobytes) {
    out.append("<td class=\"num\">");
    AppendMegabytes(out, kilobytes);
    out.append("</td>");
}

void AppendCell(std::string& out, std::uint64_t count) {
    out.append("<td class=\"num\">");
    AppendUnsigned(out, count);
    out.append("</td>");
}

// A coordinate in the chart's own units.
void AppendCoordinate(std::string& out, double value) {
    AppendFixed2(out, value);
}

// A power of ten, exact as far as a double holds it: the C library's pow and
// log10 need not be (some miss 10^-3 by a unit of the last place).
double PowerOfTen(int exponent) {
    double result = 1;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
        result *= 10;
    return exponent < 0 ? 1 / result : result;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least `value`.
double RoundUp(double value) {
    if (!(value > 0))
        return 1;
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    // The power of ten at most `value`, whichever way log10 rounded.
    if (PowerOfTen(exponent) > value)
        --exponent;
    else if (PowerOfTen(exponent + 1) <= value)
        ++exponent;
    const double power = PowerOfTen(exponent);
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12))
            return step * power;
    return 10 * power;
}

struct CChartDay {
    std::int64_t day = kUnknownDay;
    CDayStats figures;
};

// At most this many groups of bars in a chart: beyond it the days are
// grouped by week, by month, by year, then by ten, a hundred... years.
constexpr std::size_t kMaxBars = 60;

// How a chart groups its days: days, weeks from Monday, months, or `years`
// years.
struct CGrouping {
    enum class Unit { Day, Week, Month, Years } unit = Unit::Day;
    std::int64_t years = 1;

    // The group of a day that has a date; consecutive groups have
    // consecutive keys.
    std::int64_t Key(std::int64_t day) const {
        switch (unit) {
        case Unit::Day:
            return day;
        case Unit::Week:
            return (day + 3) / 7; // 1 January 1970 was a Thursday
        case Unit::Month: {
            const auto point = CTime::FromDayNumber(day);
            return point ? point->GetYear() * 12 + point->GetMonth() - 1 : 0;
        }
        case Unit::Years: {
            const auto point = CTime::FromDayNumber(day);
            return point ? point->GetYear() / years : 0;
        }
        }
        return day;
    }
    // "day", "week", "month", "year", "10 years"...
    std::string Name() const {
        switch (unit) {
        case Unit::Day:
            return "day";
        case Unit::Week:
            return "week";
        case Unit::Month:
            return "month";
        case Unit::Years:
            break;
        }
        if (years == 1)
            return "year";
        std::string name;
        AppendUnsigned(name, static_cast<std::uint64_t>(years));
        return name.append(" years");
    }
    // The label of the group of `day`.
    std::string Label(std::int64_t day) const {
        if (day == kUnknownDay)
            return "unknown date";
        const auto point = CTime::FromDayNumber(day);
        if (!point)
            return "unknown date";
        std::string label;
        switch (unit) {
        case Unit::Day:
            point->Format(label, "%Y-%m-%d");
            break;
        case Unit::Week: {
            // Its Monday, or the first day a date can have.
            const auto monday = CTime::FromDayNumber(std::max<std::int64_t>(Key(day) * 7 - 3, 0));
            label = "week of ";
            monday->Format(label, "%Y-%m-%d");
            break;
        }
        case Unit::Month:
            point->Format(label, "%Y-%m");
            break;
        case Unit::Years: {
            const std::int64_t first = point->GetYear() / years * years;
            AppendSigned(label, first);
            if (years > 1) {
                label.append("\xE2\x80\x93"); // an en dash
                AppendSigned(label, first + years - 1);
            }
            break;
        }
        }
        return label;
    }
};

// The groups of the days (in date order, the unknown day last) under a
// grouping: one for each group that has figures, and the unknown day apart.
struct CChartGroup {
    std::int64_t key = 0;
    bool unknown = false;
    std::string label;
    CDayStats figures;
};

std::vector<CChartGroup> GroupDays(const std::vector<CChartDay>& days, const CGrouping& grouping) {
    std::vector<CChartGroup> groups;
    for (const CChartDay& day : days) {
        const bool unknown = day.day == kUnknownDay;
        const std::int64_t key = unknown ? 0 : grouping.Key(day.day);
        if (groups.empty() || groups.back().unknown != unknown || groups.back().key != key)
            groups.push_back({key, unknown, grouping.Label(day.day), {}});
        groups.back().figures.Add(day.figures);
    }
    return groups;
}

// The finest grouping that gives at most kMaxBars groups, and its groups.
std::vector<CChartGroup> ChartGroups(const std::vector<CChartDay>& days, CGrouping& grouping) {
    using Unit = CGrouping::Unit;
    for (const Unit unit : {Unit::Day, Unit::Week, Unit::Month}) {
        grouping = {unit, 1};
        if (auto groups = GroupDays(days, grouping); groups.size() <= kMaxBars)
            return groups;
    }
    // A year fits in an int: 10^10 years make a single group of the dates.
    for (std::int64_t years = 1;; years *= 10) {
        grouping = {Unit::Years, years};
        if (auto groups = GroupDays(days, grouping);
            groups.size() <= kMaxBars || years >= 10'000'000'000)
            return groups;
    }
}

// A chart of megabytes downloaded and uploaded per day, or per larger group
// of days where they are many: a group of two bars for each group of days
// that has figures, titled with its group and all its figures, each bar with
// its own, and a break in the axis where days without figures lie between
// two; then the same figures as a table.
void AppendChart(std::string& out, std::string_view id, std::string_view subject,
                 const std::vector<CChartDay>& days, bool small) {
    CGrouping grouping;
    const std::vector<CChartGroup> groups = ChartGroups(days, grouping);
    const std::string unit = grouping.Name();
    std::string caption(subject);
    caption.append(", megabytes per ").append(unit);

    const double width = 800;
    const double height = small ? 140 : 260;
    const double left = 72, right = 8, top = 10, bottom = 24;
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    double most = 0;
    std::size_t longest = 0;
    for (const CChartGroup& group : groups) {
        most = std::max({most, group.figures.m_kbDownloaded, group.figures.m_kbUploaded});
        longest = std::max(longest, group.label.size());
    }
    const double scale = RoundUp(most * kMegabytesPerKilobyte);

    out.append("<figure>\n<svg class=\"chart\" id=\"").append(id);
    out.append("\" viewBox=\"0 0 ");
    AppendCoordinate(out, width);
    out.push_back(' ');
    AppendCoordinate(out, height);
    out.append("\" xmlns=\"http://www.w3.org/2000/svg\"><title>");
    AppendHtml(out, caption);
    out.append("</title>\n");
    // Grid lines at 0, half and the top of the scale, labelled in megabytes.
    for (const double part : {0.0, 0.5, 1.0}) {
        const double y = top + plotHeight * (1 - part);
        out.append("<line class=\"grid\" x1=\"");
        AppendCoordinate(out, left);
        out.append("\" x2=\"");
        AppendCoordinate(out, width - right);
        out.append("\" y1=\"");
        AppendCoordinate(out, y);
        out.append("\" y2=\"");
        AppendCoordinate(out, y);
        out.append("\"/><text x=\"");
        AppendCoordinate(out, left - 6);
        out.append("\" y=\"");
        AppendCoordinate(out, y + 4);
        out.append("\" text-anchor=\"end\">");
        AppendShortest(out, scale * part);
        out.append(" MB</text>\n");
    }
    const double slot = groups.empty() ? plotWidth : plotWidth / static_cast<double>(groups.size());
    const double bar = std::max(slot * 0.36, 0.5);
    const double gap = (slot - 2 * bar) / 2;
    // As many labels under the axis as their width lets stand apart, the
    // last group's always, and none too close before it.
    const auto fits = static_cast<std::size_t>(
        std::max(2.0, plotWidth / (6.5 * static_cast<double>(longest) + 16)));
    const std::size_t labelEvery = groups.size() / fits + 1;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const CChartGroup& group = groups[i];
        const CDayStats& f = group.figures;
        const std::string& label = group.label;
        const double x = left + slot * static_cast<double>(i) + gap;
        if (i > 0 && (group.unknown || group.key != groups[i - 1].key + 1)) {
            // Days without figures between these groups: a break in the axis.
            const double at = left + slot * static_cast<double>(i);
            out.append("<g class=\"gap\"><title>");
            if (group.unknown)
                out.append("Lines of unknown date, apart from the dates");
            else
                out.append("No figures between ")
                    .append(groups[i - 1].label)
                    .append(" and ")
                    .append(label);
            out.append("</title><path d=\"M");
            AppendCoordinate(out, at - 4);
            out.push_back(' ');
            AppendCoordinate(out, top + plotHeight + 5);
            out.append(" l4 -10 M");
            AppendCoordinate(out, at);
            out.push_back(' ');
            AppendCoordinate(out, top + plotHeight + 5);
            out.append(" l4 -10\"/></g>\n");
        }
        out.append("<g class=\"day\"><title>");
        out.append(label).append(": ");
        AppendMegabytes(out, f.m_kbDownloaded);
        out.append(" MB downloaded (");
        AppendUnsigned(out, f.m_downloads);
        out.append(f.m_downloads == 1 ? " download), " : " downloads), ");
        AppendMegabytes(out, f.m_kbUploaded);
        out.append(" MB uploaded (");
        AppendUnsigned(out, f.m_uploads);
        out.append(f.m_uploads == 1 ? " upload), " : " uploads), ");
        AppendUnsigned(out, f.m_visitors);
        out.append(f.m_visitors == 1 ? " visitor, " : " visitors, ");
        AppendUnsigned(out, f.m_anonymous);
        out.append(" anonymous</title>");
        const double kilobytes[] = {f.m_kbDownloaded, f.m_kbUploaded};
        for (int k = 0; k < 2; ++k) {
            const double h =
                std::clamp(kilobytes[k] * kMegabytesPerKilobyte / scale, 0.0, 1.0) * plotHeight;
            out.append(k == 0 ? "<rect class=\"down\" x=\"" : "<rect class=\"up\" x=\"");
            AppendCoordinate(out, x + bar * k);
            out.append("\" y=\"");
            AppendCoordinate(out, top + plotHeight - h);
            out.append("\" width=\"");
            AppendCoordinate(out, bar);
            out.append("\" height=\"");
            AppendCoordinate(out, h);
            // Each bar's own figures.
            out.append("\"><title>").append(label).append(": ");
            AppendMegabytes(out, kilobytes[k]);
            const std::uint32_t count = k == 0 ? f.m_downloads : f.m_uploads;
            out.append(k == 0 ? " MB downloaded (" : " MB uploaded (");
            AppendUnsigned(out, count);
            out.append(k == 0 ? (count == 1 ? " download)" : " downloads)")
                              : (count == 1 ? " upload)" : " uploads)"));
            out.append("</title></rect>");
        }
        const std::size_t last = groups.size() - 1;
        if (i == last || (i % labelEvery == 0 && last - i >= labelEvery)) {
            // Centred under its bars, or ending at the chart's edge where it
            // would run past it.
            const double half = 3.25 * static_cast<double>(label.size());
            const bool atEdge = x + bar + half > width;
            out.append("<text x=\"");
            AppendCoordinate(out, atEdge ? width - 2 : x + bar);
            out.append("\" y=\"");
            AppendCoordinate(out, height - 6);
            out.append(atEdge ? "\" text-anchor=\"end\">" : "\" text-anchor=\"middle\">");
            out.append(label).append("</text>");
        }
        out.append("</g>\n");
    }
    out.append("</svg>\n<figcaption class=\"key\">");
    AppendHtml(out, caption);
    out.append(": <span class=\"down\"></span>downloaded <span class=\"up\"></span>uploaded"
               "</figcaption>\n");
    out.append("<details><summary>Figures per ").append(unit);
    out.append("</summary>\n<div "
               "class=\"scroll\"><table>\n<thead><tr><th>");
    out.append(grouping.unit == CGrouping::Unit::Day ? "Date" : "Dates");
    out.append("</th>"
               "<th class=\"num\">MB downloaded</th><th class=\"num\">MB uploaded</th>"
               "<th class=\"num\">Downloads</th><th class=\"num\">Uploads</th>"
               "<th class=\"num\">Visitors</th><th class=\"num\">Anonymous</th></tr></thead>\n"
               "<tbody>\n");
    for (const CChartGroup& group : groups) {
        out.append("<tr><th scope=\"row\">").append(group.label).append("</th>");
        AppendCell(out, group.figures.m_kbDownloaded);
        AppendCell(out, group.figures.m_kbUploaded);
        AppendCell(out, std::uint64_t{group.figures.m_downloads});
        AppendCell(out, std::uint64_t{group.figures.m_uploads});
        AppendCell(out, std::uint64_t{group.figures.m_visitors});
        AppendCell(out, std::uint64_t{group.figures.m_anonymous});
        out.append("</tr>\n");
    }
    out.append("</tbody>\n</table></div>\n</details>\n</figure>\n");
}

void AppendFileRow(std::string& out, const CFileTally& tally, std::uint32_t most) {
    out.append("<tr><td class=\"name\">");
    AppendText(out, tally.m_name);
    out.append("</td>");
    AppendCell(out, std::uint64_t{tally.m_count});
    if (most > 0) {
        out.append("<td class=\"bar-cell\"><span class=\"bar\" style=\"width:");
        AppendFixed2(out, 100.0 * tally.m_count / most);
        out.append("%\"></span></td>");
    }
    out.append("</tr>\n");
}

class CHtmlReport final : public CReportWriter {
public:
    using CReportWriter::CReportWriter;

    void WriteHead(CReportBuffer& buffer) override {
        const CReportSettings& settings = m_in.settings;
        const CCountSettings& counted = m_in.stats.GetSettings();
        const CSiteList& sites = m_in.stats.m_sites;
        const CDayTable& dayTable = m_in.stats.m_dayTable;
        std::string& out = buffer.Text();
        if (settings.refreshSeconds > 0) {
            // A page of a run that goes on reloads itself, without a script.
            const std::size_t title = kHead.find("<title>");
            out.append(kHead.substr(0, title));
            out.append("<meta http-equiv=\"refresh\" content=\"")
                .append(std::to_string(settings.refreshSeconds))
                .append("\">\n");
            out.append(kHead.substr(title));
        } else {
            out.append(kHead);
        }

        // The header.
        out.append("<header>\n<h1>ORVELLE : Log File</h1>\n<p class=\"notice\">");
        AppendText(out, settings.notice);
        out.append("</p>\n<dl class=\"facts\">\n");
        std::string written;
        CTime::FromTimeT(settings.written).Format(written, "%A, %B %d, %Y, %X");
        AppendFact(out, "Written", written);
        for (const std::string& path : settings.logPaths)
            AppendFact(out, "FTP log file", path);
        const bool anyLine = m_in.stats.Summary().linesRead > 0;
        const auto lineDate = [](const CLogLine& line) {
            return LongDate(line.GetYear(), line.GetMonth(), line.GetDay());
        };
        if (const std::string first = anyLine ? lineDate(settings.firstLine) : ""; !first.empty())
            AppendFact(out, "Starts on", first);
        if (const std::string last = anyLine ? lineDate(settings.lastLine) : ""; !last.empty())
            AppendFact(out, "Finishes on", last);
        if (settings.noDateFilter) {
            AppendFact(out, "Date range", "none");
        } else {
            AppendFact(out, "From",
                       LongDate(settings.from.year, settings.from.month, settings.from.day));
            AppendFact(out, "To", LongDate(settings.to.year, settings.to.month, settings.to.day));
        }
        AppendFact(out, "Sites",
                   counted.allSites ? std::string_view("all") : std::string_view(counted.siteText));
        out.append("</dl>\n</header>\n<main>\n");

        // The days that any site has figures for, in date order, and the
        // sites' figures together.
        m_ranks = dayTable.DateRanks();
        std::vector<CDayStats> together(dayTable.GetCount());
        for (std::size_t i = 0; i < sites.GetCount(); ++i)
            for (const CSiteDays::CEntry& entry : sites.GetAt(i).m_days.Entries())
                together[entry.index].Add(entry.figures);
        for (const std::uint32_t index : dayTable.InDateOrder())
            if (!together[index].IsEmpty())
                m_allDays.push_back({dayTable.GetDay(index), together[index]});

        // The table of the sites, in the order of their blocks.
        out.append("<section id=\"sites\">\n<h2>Sites</h2>\n");
        if (sites.IsEmpty()) {
            out.append("<p class=\"empty\">No site.</p>\n");
        } else {
            out.append(
                "<div class=\"scroll\"><table>\n<thead><tr><th>Site</th><th class=\"num\">MB "
                "downloaded</th>"
                "<th class=\"num\">MB uploaded</th><th class=\"num\">MB transferred</th>"
                "<th class=\"num\">Visitors (not anonymous)</th>"
                "<th class=\"num\">Anonymous</th></tr></thead>\n<tbody>\n");
            for (std::size_t i = 0; i < sites.GetCount(); ++i) {
                const CSiteStats& site = sites.GetAt(i);
                const double downloaded = site.m_kbDownloaded * kMegabytesPerKilobyte;
                const double uploaded = site.m_kbUploaded * kMegabytesPerKilobyte;
                out.append("<tr><th scope=\"row\"><a href=\"#site-");
                AppendUnsigned(out, i + 1);
                out.append("\">");
                AppendText(out, site.m_address);
                out.append("</a></th>");
                for (const double megabytes : {downloaded, uploaded, downloaded + uploaded}) {
                    out.append("<td class=\"num\">");
                    AppendFixed2(out, megabytes);
                    out.append("</td>");
                }
                AppendCell(out, std::uint64_t{site.m_visitors});
                AppendCell(out, std::uint64_t{site.m_anonymous});
                out.append("</tr>\n");
                buffer.Flow();
            }
            out.append("</tbody>\n</table></div>\n");
        }
        out.append("</section>\n<section id=\"days\">\n<h2>Traffic per day</h2>\n");
        if (m_allDays.empty())
            out.append("<p class=\"empty\">No traffic.</p>\n");
        else
            AppendChart(out, "chart-all", "All sites", m_allDays, false);
        out.append("</section>\n");
    }

    // A section per site.
    void WriteSite(CReportBuffer& buffer, CSiteStats& site, std::uint64_t number) override {
        std::string& out = buffer.Text();
        out.append("<section class=\"site\" id=\"site-");
        AppendUnsigned(out, number);
        out.append("\">\n<h2>Site ");
        AppendText(out, site.m_address);
        out.append("</h2>\n");
        if (!site.m_days.Entries().empty()) {
            // The site's own days.
            std::vector<CChartDay> days;
            const CDayTable& dayTable = m_in.stats.m_dayTable;
            for (const CSiteDays::CEntry* entry : InDateOrder(site.m_days, m_ranks))
                days.push_back({dayTable.GetDay(entry->index), entry->figures});
            std::string subject = "Site ";
            subject.append(ToUtf8(site.m_address));
            std::string id = "chart-site-";
            AppendUnsigned(id, number);
            AppendChart(out, id, subject, days, true);
        }
        if (m_in.stats.GetSettings().saveNames)
            WriteFiles(buffer, site);
        out.append("</section>\n");
    }

    void WriteTail(CReportBuffer& buffer) override {
        const CRunSummary& summary = m_in.stats.Summary();
        std::string& out = buffer.Text();
        out.append("<section id=\"summary\">\n<h2>Run summary</h2>\n<table>\n<tbody>\n");
        for (const CSummaryFigure& figure : SummaryFigures(summary)) {
            out.append("<tr><th scope=\"row\">").append(figure.label).append("</th>");
            AppendCell(out, figure.value);
            out.append("</tr>\n");
        }
        if (summary.linesCut > 0) {
            out.append("<tr><th scope=\"row\">Lines cut at 16 MiB</th>");
            AppendCell(out, summary.linesCut);
            out.append("</tr>\n");
        }
        out.append("</tbody>\n</table>\n</section>\n</main>\n</body>\n</html>\n");
    }

private:
    static void WriteFiles(CReportBuffer& buffer, CSiteStats& site) {
        std::string& out = buffer.Text();
        const auto tallies = site.m_files.RemoveAll();
        out.append("<h3>Files downloaded</h3>\n");
        if (tallies.empty()) {
            out.append("<p class=\"empty\">No file downloaded.</p>\n");
            return;
        }
        // The most downloaded first; names in byte order among equal counts.
        std::vector<const CFileTally*> top;
        top.reserve(tallies.size());
        for (const auto& tally : tallies)
            top.push_back(tally.get());
        const std::size_t shown = std::min(kTopFiles, top.size());
        std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(shown), top.end(),
                          [](const CFileTally* a, const CFileTally* b) {
                              return a->m_count != b->m_count ? a->m_count > b->m_count
                                                              : a->m_name < b->m_name;
                          });
        const std::uint32_t most = top.front()->m_count;
        out.append("<table class=\"top\">\n<thead><tr><th>File</th>"
                   "<th class=\"num\">Downloads</th><th></th></tr></thead>\n<tbody>\n");
        for (std::size_t i = 0; i < shown; ++i)
            AppendFileRow(out, *top[i], most);
        out.append("</tbody>\n</table>\n");
        if (tallies.size() > kListedFiles) {
            // A list that a browser could not show: the count, and where the
            // names are.
            out.append("<p class=\"more\">");
            AppendUnsigned(out, shown);
            out.append(" most downloaded of ");
            AppendUnsigned(out, tallies.size());
            out.append(
                " files; <code>--format csv-files</code> writes the list of them all.</p>\n");
            return;
        }
        out.append("<details class=\"all-files\"><summary>All ");
        AppendUnsigned(out, tallies.size());
        out.append(tallies.size() == 1 ? " file" : " files");
        out.append(", by name</summary>\n<table>\n<thead><tr><th>File</th>"
                   "<th class=\"num\">Downloads</th></tr></thead>\n<tbody>\n");
        for (const auto& tally : tallies) {
            AppendFileRow(out, *tally, 0);
            buffer.Flow();
        }
        out.append("</tbody>\n</table>\n</details>\n");
    }

    // The days that any site has figures for, in date order, with the
    // sites' figures together; the rank of each day of the day table.
    std::vector<CChartDay> m_allDays;
    std::vector<std::uint32_t> m_ranks;
};

} // namespace

std::unique_ptr<CReportWriter> MakeHtmlReport(const CReportInput& input) {
    return std::make_unique<CHtmlReport>(input);
}

} // namespace orvelle::report
