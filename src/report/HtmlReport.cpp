// The report as one self-contained web page: the header, a table of
// contents, a table of the sites, charts of the traffic per day drawn as
// inline SVG, each with a table of its figures, the most downloaded files and
// the run summary. Everything is there to read without a script; one fixed
// script, admitted by its hash and nothing else, sorts the tables and
// recomputes the figures for a range of days from the page's own per-day
// figures, which an inert JSON block holds. The page asks nothing of any
// other address.
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvelle::report {

namespace {

// Files listed with a bar before the full list.
constexpr std::size_t kTopFiles = 25;
// Files of a site that the page lists all by name; of more, only the count.
constexpr std::size_t kListedFiles = 1000;

// The text stops inside the policy's attribute, right after "sha256-". WriteHead must put
// kScriptHash directly behind it and then kHeadRest, whose first characters close the quotation
// and the tag; a space or line break between them would spoil the hash. The policy refuses by
// default whatever it doesn't name. Inline styles are named because the page has its style sheet,
// the bars' widths and the heat map's shades inline.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-)";
// The rest of the head, after the script's hash.
constexpr std::string_view kHeadRest = R"('">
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
  table.heat { --heat: 94 161 240; }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
body { margin: 0 auto; max-width: 72rem; padding: 1.5rem; color: var(--text);
  background: var(--back); font: 15px/1.45 system-ui, sans-serif; }
a { color: inherit; }
.scroll { overflow-x: auto; }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.25rem; margin: 2rem 0 .6rem; border-bottom: 1px solid var(--rule);
  overflow-wrap: anywhere; }
h3 { font-size: 1.05rem; margin: 1.2rem 0 .4rem; }
nav.contents ol { margin: .2rem 0; padding-left: 1.4rem; }
nav.contents li { overflow-wrap: anywhere; }
form.filter { display: flex; flex-wrap: wrap; gap: .4rem 1rem; align-items: center;
  margin: 1rem 0; padding: .5rem .8rem; background: var(--panel); }
form.filter input, form.filter button { font: inherit; }
.state, .unfiltered { color: var(--muted); }
.notice { color: var(--muted); margin: 0 0 1rem; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
table { border-collapse: collapse; margin: .4rem 0; }
th, td { padding: .25rem .6rem; border-bottom: 1px solid var(--rule); text-align: left;
  vertical-align: top; }
thead th { background: var(--panel); }
tfoot th, tfoot td { font-weight: 600; border-top: 2px solid var(--rule); }
table.sortable thead th { cursor: pointer; }
table.sortable thead th[aria-sort=ascending]::after { content: " \25B2"; }
table.sortable thead th[aria-sort=descending]::after { content: " \25BC"; }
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
table.heat { --heat: 36 103 179; }
table.heat th, table.heat td { padding: .15rem .1rem; min-width: 1.5rem; text-align: center;
  font-size: .8rem; font-weight: normal; }
table.heat td[style] { background: rgb(var(--heat) / var(--h)); }
.key span, .bar, svg.chart rect, table.heat td { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
@media print {
  :root { --text: #000; --muted: #333; --back: #fff; --panel: #eee; --rule: #999;
    --down: #2467b3; --up: #d9822b; --grid: #bbb; }
  body { max-width: none; padding: 0; font-size: 11pt; }
  section, figure, tr { break-inside: avoid; }
  form.filter { display: none; }
  h2, h3 { break-after: avoid; }
}
</style>
</head>
<body>
)";

// The page's one script. It runs no text of the log: it reads the figures
// from the JSON block as data and writes numbers, dates and escaped text.
constexpr std::string_view kScript = R"js(
(function () {
  'use strict';
  function $(id) { return document.getElementById(id); }
  var data = JSON.parse($('page-data').textContent);
  var DAY = 864e5;

  // Numbers as the page writes them: thousands separated by commas, and two
  // decimals of the exact value, halves rounded to even.
  function group(text) {
    var m = /^(-?)(\d+)(.*)$/.exec(text);
    if (!m) return text;
    var whole = m[2], tail = '';
    while (whole.length > 3) { tail = ',' + whole.slice(-3) + tail; whole = whole.slice(0, -3); }
    return m[1] + whole + tail + m[3];
  }
  function fixed2(value) {
    var text = value.toFixed(100), dot = text.indexOf('.');
    var n = BigInt(text.slice(0, dot) + text.slice(dot + 1, dot + 3));
    var rest = text.slice(dot + 3).replace(/0+$/, '');
    if (rest > '5' || (rest === '5' && n % 2n === 1n)) n += 1n;
    var digits = n.toString().padStart(3, '0');
    return digits.slice(0, -2) + '.' + digits.slice(-2);
  }
  function mb(kb) { return group(fixed2(kb / 1024)); }
  function count(n) { return group(String(n)); }
  function esc(text) {
    return String(text).replace(/[&<>"']/g, function (c) { return '&#' + c.charCodeAt(0) + ';'; });
  }
  function civil(day) {
    var t = new Date(day * DAY);
    return [t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate()];
  }
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function iso(day) {
    var c = civil(day);
    return String(c[0]).padStart(4, '0') + '-' + two(c[1]) + '-' + two(c[2]);
  }
  function dayOf(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / DAY : null;
  }
  function xy(value) { return value.toFixed(2); }

  // Days grouped as the program groups them: by day while they span at most
  // 120 days or are at most 60, else by week from Monday, month, or a number
  // of years, the finest that gives at most 60 groups.
  function grouping(unit, years) {
    return {
      unit: unit,
      key: function (d) {
        if (unit === 'day') return d;
        if (unit === 'week') return Math.floor((d + 3) / 7);
        var c = civil(d);
        return unit === 'month' ? c[0] * 12 + c[1] - 1 : Math.floor(c[0] / years);
      },
      name: unit !== 'years' ? unit : years === 1 ? 'year' : years + ' years',
      label: function (d) {
        if (unit === 'day') return iso(d);
        if (unit === 'week') return 'week of ' + iso(Math.max(Math.floor((d + 3) / 7) * 7 - 3, 0));
        if (unit === 'month') return iso(d).slice(0, 7);
        var first = Math.floor(civil(d)[0] / years) * years;
        return years > 1 ? first + '\u2013' + (first + years - 1) : String(first);
      }
    };
  }
  function groupDays(days, g) {
    var groups = [];
    days.forEach(function (day) {
      var key = g.key(day[0]), last = groups[groups.length - 1];
      if (!last || last.key !== key) {
        last = { key: key, label: g.label(day[0]), f: [0, 0, 0, 0, 0, 0] };
        groups.push(last);
      }
      for (var i = 0; i < 6; ++i) last.f[i] += day[i + 1];
    });
    return groups;
  }
  function chartGroups(days) {
    var known = days.filter(function (d) { return d[0] !== null; });
    var g = grouping('day', 1), groups = groupDays(days, g);
    if (groups.length <= 60 || known[known.length - 1][0] - known[0][0] < 120)
      return [g, groups];
    var units = ['week', 'month'];
    for (var u = 0; u < units.length; ++u) {
      g = grouping(units[u], 1);
      groups = groupDays(days, g);
      if (groups.length <= 60) return [g, groups];
    }
    for (var years = 1; ; years *= 10) {
      g = grouping('years', years);
      groups = groupDays(days, g);
      if (groups.length <= 60 || years >= 1e10) return [g, groups];
    }
  }
  function pow10(e) {
    var r = 1;
    for (var i = 0; i < Math.abs(e); ++i) r *= 10;
    return e < 0 ? 1 / r : r;
  }
  function roundUp(value) {
    if (!(value > 0)) return 1;
    var e = Math.floor(Math.log10(value));
    if (pow10(e) > value) --e; else if (pow10(e + 1) <= value) ++e;
    var p = pow10(e), steps = [1, 2, 5, 10];
    for (var i = 0; i < steps.length; ++i) if (steps[i] * p >= value * (1 - 1e-12)) return steps[i] * p;
    return 10 * p;
  }
  function plural(n, one, many) { return count(n) + (n === 1 ? one : many); }

  // The chart of `days` and its table, drawn as the program draws them.
  function chart(id, subject, days, small) {
    var cg = chartGroups(days), g = cg[0], groups = cg[1];
    var caption = esc(subject) + ', megabytes per ' + g.name;
    var width = 800, height = small ? 140 : 260, left = 72, right = 8, top = 10, bottom = 24;
    var plotWidth = width - left - right, plotHeight = height - top - bottom;
    var most = 0;
    groups.forEach(function (x) { most = Math.max(most, x.f[0], x.f[1]); });
    var scale = roundUp(most / 1024);
    var out = '<figure>\n<svg class="chart" id="' + id + '" viewBox="0 0 ' + xy(width) + ' ' +
      xy(height) + '" xmlns="http://www.w3.org/2000/svg"><title>' + caption + '</title>\n';
    [0, 0.5, 1].forEach(function (part) {
      var y = top + plotHeight * (1 - part);
      out += '<line class="grid" x1="' + xy(left) + '" x2="' + xy(width - right) + '" y1="' + xy(y) +
        '" y2="' + xy(y) + '"/><text x="' + xy(left - 6) + '" y="' + xy(y + 4) +
        '" text-anchor="end">' + group(String(scale * part)) + ' MB</text>\n';
    });
    var slot = groups.length ? plotWidth / groups.length : plotWidth;
    var bar = Math.max(slot * 0.36, 0.5), gap = (slot - 2 * bar) / 2;
    var shown = labels(groups.map(function (x, i) { return [left + slot * i + gap + bar, x.label]; }), width);
    groups.forEach(function (x, i) {
      var f = x.f, at = left + slot * i, bx = at + gap;
      if (i > 0 && x.key !== groups[i - 1].key + 1)
        out += '<g class="gap"><title>No figures between ' + groups[i - 1].label + ' and ' + x.label +
          '</title><path d="M' + xy(at - 4) + ' ' + xy(top + plotHeight + 5) + ' l4 -10 M' + xy(at) +
          ' ' + xy(top + plotHeight + 5) + ' l4 -10"/></g>\n';
      out += '<g class="day"><title>' + x.label + ': ' + mb(f[0]) + ' MB downloaded (' +
        plural(f[2], ' download), ', ' downloads), ') + mb(f[1]) + ' MB uploaded (' +
        plural(f[3], ' upload), ', ' uploads), ') + plural(f[4], ' visitor, ', ' visitors, ') +
        count(f[5]) + ' anonymous</title>';
      for (var k = 0; k < 2; ++k) {
        var h = Math.min(Math.max(f[k] / 1024 / scale, 0), 1) * plotHeight;
        out += '<rect class="' + (k ? 'up' : 'down') + '" x="' + xy(bx + bar * k) + '" y="' +
          xy(top + plotHeight - h) + '" width="' + xy(bar) + '" height="' + xy(h) + '"><title>' +
          x.label + ': ' + mb(f[k]) + (k ? ' MB uploaded (' + plural(f[3], ' upload)', ' uploads)')
            : ' MB downloaded (' + plural(f[2], ' download)', ' downloads)')) + '</title></rect>';
      }
      if (shown[i]) out += axisLabel(shown[i], height, x.label);
      out += '</g>\n';
    });
    out += '</svg>\n<figcaption class="key">' + caption + ': <span class="down"></span>downloaded ' +
      '<span class="up"></span>uploaded</figcaption>\n<details><summary>Figures per ' + g.name +
      '</summary>\n<div class="scroll"><table class="sortable">\n<thead><tr><th>' +
      (g.unit === 'day' ? 'Date' : 'Dates') + '</th><th class="num">MB downloaded</th>' +
      '<th class="num">MB uploaded</th><th class="num">Downloads</th><th class="num">Uploads</th>' +
      '<th class="num">Visitors</th><th class="num">Anonymous</th></tr></thead>\n<tbody>\n';
    var total = [0, 0, 0, 0, 0, 0];
    groups.forEach(function (x) {
      out += '<tr><th scope="row">' + x.label + '</th>' + cells(x.f) + '</tr>\n';
      for (var i = 0; i < 6; ++i) total[i] += x.f[i];
    });
    return out + '</tbody>\n<tfoot><tr><th scope="row">Total</th>' + cells(total) +
      '</tr></tfoot>\n</table></div>\n</details>\n</figure>\n';
  }
  function cells(f) {
    var out = '<td class="num">' + mb(f[0]) + '</td><td class="num">' + mb(f[1]) + '</td>';
    for (var i = 2; i < 6; ++i) out += '<td class="num">' + count(f[i]) + '</td>';
    return out;
  }
  // Which labels stand under the axis: the last one always, ending at the
  // chart's edge where it would run past it, and from the first on each one
  // that keeps clear of the one before and of the last.
  function labels(centres, width) {
    var shown = [], n = centres.length;
    if (!n) return shown;
    function place(i) {
      var w = 6.5 * Array.from(centres[i][1]).length, c = centres[i][0];
      c = Math.max(Math.min(c, width - 2 - w / 2), 2 + w / 2);
      return { centre: c, width: w, start: c - w / 2, end: c + w / 2 };
    }
    var last = place(n - 1), before = -Infinity;
    shown[n - 1] = last;
    for (var i = 0; i < n - 1; ++i) {
      var p = place(i);
      if (p.start >= before + 10 && p.end + 10 <= last.start) { shown[i] = p; before = p.end; }
    }
    return shown;
  }
  function axisLabel(p, height, text) {
    return '<text class="x" x="' + xy(p.centre) + '" y="' + xy(height - 6) +
      '" text-anchor="middle" textLength="' + xy(p.width) + '" lengthAdjust="spacingAndGlyphs">' +
      text + '</text>';
  }

  // Sorting: a click on a column's head (or Enter or Space on it) sorts the
  // rows by it, ascending, then descending; equal rows keep their order.
  function sortBy(th) {
    var table = th.closest('table'), body = table.tBodies[0], column = th.cellIndex;
    var up = th.getAttribute('aria-sort') !== 'ascending';
    Array.prototype.forEach.call(th.parentNode.cells, function (c) { c.removeAttribute('aria-sort'); });
    th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
    var numeric = th.classList.contains('num');
    var rows = Array.prototype.map.call(body.rows, function (row, i) {
      var cell = row.cells[column], text = cell ? cell.textContent : '';
      return { row: row, i: i, key: numeric ? Number(text.replace(/,/g, '')) : text };
    });
    rows.sort(function (a, b) {
      var c = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
      return (up ? c : -c) || a.i - b.i;
    });
    rows.forEach(function (r) { body.appendChild(r.row); });
  }
  function sortable(target) {
    return target.closest ? target.closest('table.sortable thead th') : null;
  }
  document.addEventListener('click', function (e) {
    var th = sortable(e.target);
    if (th) sortBy(th);
  });
  document.addEventListener('keydown', function (e) {
    var th = sortable(e.target);
    if (th && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); sortBy(th); }
  });
  function prepare() {
    document.querySelectorAll('table.sortable thead th').forEach(function (th) {
      th.tabIndex = 0;
      th.title = 'Sort by this column';
    });
  }
  prepare();

  // The date filter: every figure of the sites and their days again, from
  // the days in the range.
  var form = $('filter');
  if (!form) return;
  var fromBox = $('filter-from'), toBox = $('filter-to');
  var boxes = document.querySelectorAll('.chart-box');
  var saved = null;
  function save() {
    saved = { sites: $('sites-table').innerHTML, boxes: [] };
    boxes.forEach(function (b) { saved.boxes.push(b.innerHTML); });
  }
  function restore() {
    if (!saved) return;
    $('sites-table').innerHTML = saved.sites;
    boxes.forEach(function (b, i) { b.innerHTML = saved.boxes[i]; });
    saved = null;
    prepare();
    showState(null);
  }
  function showState(text) {
    $('filter-state').textContent = text || '';
    document.querySelectorAll('.unfiltered').forEach(function (p) { p.hidden = !text; });
  }
  function apply() {
    var from = dayOf(fromBox.value), to = dayOf(toBox.value);
    if (!saved) save();
    $('sites-table').innerHTML = saved.sites;
    var inRange = function (d) { return d !== null && (from === null || d >= from) && (to === null || d <= to); };
    var all = {}, total = [0, 0, 0, 0, 0, 0];
    data.sites.forEach(function (site) {
      var days = site.days.filter(function (d) { return inRange(d[0]); });
      var f = [0, 0, 0, 0, 0, 0];
      days.forEach(function (d) {
        var a = all[d[0]] || (all[d[0]] = [d[0], 0, 0, 0, 0, 0, 0]);
        for (var i = 0; i < 6; ++i) { f[i] += d[i + 1]; a[i + 1] += d[i + 1]; }
      });
      var row = document.querySelector('#sites-table tr[data-site="' + site.number + '"]');
      if (row) {
        row.hidden = days.length === 0;
        var c = row.cells;
        c[1].textContent = mb(f[0]); c[2].textContent = mb(f[1]); c[3].textContent = mb(f[0] + f[1]);
        c[4].textContent = count(f[4]); c[5].textContent = count(f[5]);
      }
      for (var i = 0; i < 6; ++i) total[i] += f[i];
      var box = $('box-site-' + site.number);
      if (box)
        box.innerHTML = days.length ? chart('chart-site-' + site.number, 'Site ' + site.address, days, true)
          : '<p class="empty">No traffic on these days.</p>\n';
    });
    var foot = document.querySelector('#sites-table tfoot tr');
    if (foot) {
      var c = foot.cells;
      c[1].textContent = mb(total[0]); c[2].textContent = mb(total[1]); c[3].textContent = mb(total[0] + total[1]);
      c[4].textContent = count(total[4]); c[5].textContent = count(total[5]);
    }
    var days = Object.keys(all).map(function (k) { return all[k]; }).sort(function (a, b) { return a[0] - b[0]; });
    $('box-all').innerHTML = days.length ? chart('chart-all', 'All sites', days, false)
      : '<p class="empty">No traffic on these days.</p>\n';
    prepare();
    showState('Figures of ' + (from === null ? 'the first day' : iso(from)) + ' to ' +
      (to === null ? 'the last day' : iso(to)) + '.');
  }
  fromBox.addEventListener('change', apply);
  toBox.addEventListener('change', apply);
  $('filter-all').addEventListener('click', function () {
    fromBox.value = fromBox.min;
    toBox.value = toBox.max;
    restore();
  });
  form.addEventListener('submit', function (e) { e.preventDefault(); apply(); });
  form.hidden = false;
})();
)js";

// The SHA-256 digest of kScript in Base64, by which the page's
// Content-Security-Policy admits it: a change of the script needs the new
// one, which the report tests compute from a page with the system's tools.
constexpr std::string_view kScriptHash = "BDpTQ6Q6mtMsStAng/aNxSQ6Pty2L/cmIbqoSYsgbhM=";

// Both kinds of quotation marks are replaced, so the result fits an attribute value as well as the
// text of an element. The work is done byte by byte in one pass, which never sees its own output
// again: a name that contains "&lt;" becomes "&amp;lt;" and is shown as it was written.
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
        // Bytes of multi-byte UTF-8 characters end up here and must pass unchanged. The cast to
        // unsigned char sees to that: where char is signed, the byte C3 would be negative, thus
        // below 0x20, and the character would be torn apart.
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
    // The conversion comes first, because AppendHtml expects UTF-8 and passes high bytes on as
    // they are.
    AppendHtml(out, ToUtf8(text));
}

// A number as the page shows it: its whole part in groups of three digits
// separated by commas.
void AppendGrouped(std::string& out, std::string_view number) {
    // The sign is set aside so that only digits are counted. For "-1234567.89" start is 1 and end
    // is 8, the place of the point; commas follow the digits at 1 and 4, which have 6 and 3 digits
    // after them, and the result is "-1,234,567.89".
    const std::size_t start = !number.empty() && number.front() == '-' ? 1 : 0;
    // Text that doesn't begin with a digit, such as "inf", gives an end equal to start: the loop
    // does nothing and the last append writes it unchanged. An empty string takes the npos branch
    // and writes nothing.
    std::size_t end = number.find_first_not_of("0123456789", start);
    if (end == std::string_view::npos)
        end = number.size();
    out.append(number.substr(0, start));
    for (std::size_t i = start; i < end; ++i) {
        out.push_back(number[i]);
        // The test for more than zero digits left keeps a comma from following the last digit, as
        // zero is divisible by three too.
        if (const std::size_t left = end - i - 1; left > 0 && left % 3 == 0)
            out.push_back(',');
    }
    out.append(number.substr(end));
}

// The number is formed in a string of its own, since AppendGrouped has to know where the whole
// part ends before it can place the first comma. The argument is in kilobytes throughout this
// source, also where the column says MB.
void AppendMegabytes(std::string& out, double kilobytes) {
    std::string number;
    AppendFixed2(number, kilobytes * kMegabytesPerKilobyte);
    AppendGrouped(out, number);
}

void AppendCount(std::string& out, std::uint64_t count) {
    std::string number;
    AppendUnsigned(number, count);
    AppendGrouped(out, number);
}

// Text in the JSON block: '<' escaped too, so that no text can end the block.
void AppendScriptString(std::string& out, std::string_view text) {
    std::string json;
    AppendJsonString(json, ToUtf8(text));
    for (const char c : json) {
        if (c == '<')
            out.append("\\u003c");
        else
            out.push_back(c);
    }
}

// A long date of the header, as the text report writes it; nothing when it
// cannot be represented.
std::string LongDate(int year, int month, int day) {
    // WriteHead relies on the empty result: it leaves out the "Starts on" and "Finishes on" lines
    // when the date of a log line can't be represented.
    std::string text;
    if (const auto point = CTime::FromDate(year, month, day))
        point->Format(text, "%A, %B %d, %Y");
    return text;
}

// The term goes out as markup, so it has to be a fixed text of the program. The value is escaped
// here, and callers must hand it over unescaped or it would be escaped twice.
void AppendFact(std::string& out, std::string_view term, std::string_view value) {
    out.append("<dt>").append(term).append("</dt><dd>");
    AppendText(out, value);
    out.append("</dd>\n");
}

// The type of the argument decides the meaning: a double is kilobytes and is shown as megabytes, a
// std::uint64_t is a plain count. A 32-bit count converts equally well to either and would be
// ambiguous, hence the explicit std::uint64_t{...} at the calls.
void AppendCell(std::string& out, double kilobytes) {
    out.append("<td class=\"num\">");
    AppendMegabytes(out, kilobytes);
    out.append("</td>");
}

void AppendCell(std::string& out, std::uint64_t count) {
    out.append("<td class=\"num\">");
    AppendCount(out, count);
    out.append("</td>");
}

// The six figures of a day, or of a group of days, as cells.
void AppendDayCells(std::string& out, const CDayStats& f) {
    // The order is shared by the column heads in AppendChart, by cells() in the page's script and
    // by the arrays in the JSON block. A change in one place has to be made in all of them.
    AppendCell(out, f.m_kbDownloaded);
    AppendCell(out, f.m_kbUploaded);
    AppendCell(out, std::uint64_t{f.m_downloads});
    AppendCell(out, std::uint64_t{f.m_uploads});
    AppendCell(out, std::uint64_t{f.m_visitors});
    AppendCell(out, std::uint64_t{f.m_anonymous});
}

// `count` and its noun, one or many.
void AppendPlural(std::string& out, std::uint64_t count, std::string_view one,
                  std::string_view many) {
    // Zero takes the plural: "0 downloads". The two forms bring their own leading space and any
    // punctuation after the noun, as in " download), ".
    AppendCount(out, count);
    out.append(count == 1 ? one : many);
}

// A coordinate in the chart's own units.
void AppendCoordinate(std::string& out, double value) {
    // Not grouped like the figures: in an SVG path a comma separates two numbers. The script's
    // xy() writes the same two decimals.
    AppendFixed2(out, value);
}

// A power of ten, exact as far as a double holds it: the C library's pow and
// log10 need not be (some miss 10^-3 by a unit of the last place).
double PowerOfTen(int exponent) {
    // A negative exponent is reached by one division at the end, so only one rounding happens: -3
    // gives 1 / 1000. Repeated multiplication by 0.1 would gather an error at each step.
    double result = 1;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
        result *= 10;
    return exponent < 0 ? 1 / result : result;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least `value`.
double RoundUp(double value) {
    // Written as a negation so that NaN ends here too, along with zero and negative values. The
    // result is then 1, so a chart without traffic still has a scale that its bars can be divided
    // by.
    if (!(value > 0))
        return 1;
    // For 37.5 the logarithm is about 1.57, the exponent 1 and the power 10; the steps 10 and 20
    // are too small, and 50 is returned. For 0.3 the exponent is -1 and the steps 0.1 and 0.2 give
    // way to 0.5.
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    // The power of ten at most `value`, whichever way log10 rounded.
    if (PowerOfTen(exponent) > value)
        --exponent;
    else if (PowerOfTen(exponent + 1) <= value)
        ++exponent;
    const double power = PowerOfTen(exponent);
    // The tolerance of 1e-12 forgives a rounding error: a value a hair above 0.2 still gets the
    // scale 0.2 and not 0.5. The scale can therefore lie minutely below the value, which
    // AppendChart meets by clamping the height of its bars.
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12))
            return step * power;
    // The step of 10 already covers a value below the next power of ten, so this line mainly gives
    // the function a result on its last path.
    return 10 * power;
}

// The day is a number of days counted from 1 January 1970, not an index of the day table. The
// figures are a copy, so a list of these stays usable whatever happens to the site afterwards.
struct CChartDay {
    std::int64_t day = kUnknownDay;
    CDayStats figures;
};

// A chart has a bar a day while its days span at most kMaxDaySpan days
// (about four months), or while they are at most kMaxBars; beyond, at most
// kMaxBars groups of bars: the days grouped by week, by month, by year, then
// by ten, a hundred... years.
constexpr std::int64_t kMaxDaySpan = 120;
// The script has this limit and the one of 120 days written into chartGroups() as plain numbers.
// They must change together, or a filtered chart would be grouped differently from the one it
// replaces.
constexpr std::size_t kMaxBars = 60;

// How a chart groups its days: days, weeks from Monday, months, or `years`
// years.
struct CGrouping {
    // The member `years` counts only with Unit::Years. The script's grouping() repeats the three
    // methods below, and the labels it makes have to match theirs.
    enum class Unit { Day, Week, Month, Years } unit = Unit::Day;
    std::int64_t years = 1;

    // The group of a day that has a date; consecutive groups have
    // consecutive keys.
    std::int64_t Key(std::int64_t day) const {
        switch (unit) {
        case Unit::Day:
            return day;
        case Unit::Week:
            // Day 3, a Sunday, gives 6 / 7 = 0, and day 4, Monday 5 January 1970, gives 7 / 7 = 1,
            // so the key changes on Mondays. The division cuts towards zero, so this holds for day
            // numbers from 0 on.
            return (day + 3) / 7; // 1 January 1970 was a Thursday
        case Unit::Month: {
            const auto point = CTime::FromDayNumber(day);
            // Months are counted through from year 0, so that the turn of a year leaves no hole:
            // December 2023 is 2023 * 12 + 11 = 24287 and January 2024 is 24288. AppendChart would
            // otherwise draw a break in the axis each January.
            return point ? point->GetYear() * 12 + point->GetMonth() - 1 : 0;
        }
        case Unit::Years: {
            const auto point = CTime::FromDayNumber(day);
            // Whole division makes the groups begin at multiples of `years`: with 10, the years
            // 2020 to 2029 all give 202.
            return point ? point->GetYear() / years : 0;
        }
        }
        // The switch names each unit and returns from it; this line gives the function a result
        // for a value outside the enumeration.
        return day;
    }
    // "day", "week", "month", "year", "10 years"...
    std::string Name() const {
        // The name completes "megabytes per" in the caption and "Figures per" above the table, so
        // it is a singular noun except for groups of several years, such as "10 years".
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
        // The unknown day is turned away before it reaches the calendar. The text made here
        // consists of digits, dashes and fixed words, which is why AppendChart writes labels
        // without escaping them.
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
        // Key * 7 - 3 is the inverse of the key: day 10 has key 1, which gives day 4, the Monday
        // before it. Key 0 gives -3, a Monday in 1969, and is raised to day 0. The number thus
        // lies between 0 and `day`, which itself converted above, and the use of `monday` without
        // a test rests on that.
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
            // Dividing and multiplying again finds the first year of the group: 2024 with 10 gives
            // 2020, and the label "2020–2029". The arithmetic is in 64 bits because `years` can
            // reach ten thousand million.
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
    // A key of 0 belongs to real groups as well, for example 1 January 1970 in a chart by day. The
    // flag `unknown` is therefore what sets the group of unknown date apart, and its key means
    // nothing.
    std::int64_t key = 0;
    bool unknown = false;
    std::string label;
    CDayStats figures;
};

// Each day is compared with the last group alone, so the days must come in date order with the
// unknown day at the end. Days out of order would give the same group twice. An empty list gives
// no groups.
std::vector<CChartGroup> GroupDays(const std::vector<CChartDay>& days, const CGrouping& grouping) {
    std::vector<CChartGroup> groups;
    for (const CChartDay& day : days) {
        const bool unknown = day.day == kUnknownDay;
        // kUnknownDay isn't a day of the calendar, so it is kept away from Key and gets a filler.
        const std::int64_t key = unknown ? 0 : grouping.Key(day.day);
        if (groups.empty() || groups.back().unknown != unknown || groups.back().key != key)
            groups.push_back({key, unknown, grouping.Label(day.day), {}});
        // A new group starts with empty figures, and its first day is added here like the ones
        // that follow.
        groups.back().figures.Add(day.figures);
    }
    return groups;
}

// Days while they span at most kMaxDaySpan days or are at most kMaxBars,
// else the finest grouping that gives at most kMaxBars groups; and its
// groups.
std::vector<CChartGroup> ChartGroups(const std::vector<CChartDay>& days, CGrouping& grouping,
                                     bool byMonth = false) {
    using Unit = CGrouping::Unit;
    // The chart per month is asked for by name, so the limit of kMaxBars doesn't apply: a log of
    // ten years gives up to 120 groups. The page's script has no counterpart, since it doesn't
    // redraw these charts.
    if (byMonth) {
        grouping = {Unit::Month, 1};
        return GroupDays(days, grouping);
    }
    // The days in date order, those of unknown date last.
    const auto last = std::find_if(days.rbegin(), days.rend(),
                                   [](const CChartDay& d) { return d.day != kUnknownDay; });
    // When no day has a date, `last` is the end of the reversed list and must not be read. The
    // test below looks at the number of groups first: such a list makes at most one group, so the
    // second half isn't reached.
    grouping = {Unit::Day, 1};
    // The difference of two day numbers is one less than the days they span, hence the comparison
    // by less than: 1 January to 30 April of a common year differ by 119, span 120 days and still
    // get a bar a day.
    if (auto groups = GroupDays(days, grouping);
        groups.size() <= kMaxBars || last->day - days.front().day < kMaxDaySpan)
        return groups;
    // The finer unit is tried first, and the first one that fits wins. The group of unknown date
    // counts towards the limit like the others.
    for (const Unit unit : {Unit::Week, Unit::Month}) {
        grouping = {unit, 1};
        if (auto groups = GroupDays(days, grouping); groups.size() <= kMaxBars)
            return groups;
    }
    // A year fits in an int: 10^10 years make a single group of the dates.
    for (std::int64_t years = 1;; years *= 10) {
        // Each round makes the groups ten times as wide: 1, 10, 100 years. At the last width the
        // key of each date is 0, which leaves one group and perhaps the unknown one, so the loop
        // ends.
        grouping = {Unit::Years, years};
        if (auto groups = GroupDays(days, grouping);
            groups.size() <= kMaxBars || years >= 10'000'000'000)
            return groups;
    }
}

// Where a label under the axis stands: its centre and width.
struct CAxisLabel {
    // PlaceLabels returns one of these for each group, at the same index. One that found no room
    // keeps shown at false and its other values unused.
    bool shown = false;
    double centre = 0;
    double width = 0;
};

// The labels under the axis: the last one always, ending at the chart's edge
// where it would run past it, and from the first on each one that keeps
// clear of the one before and of the last. A label is drawn at the width
// that its characters are given here, so that none can touch another.
std::vector<CAxisLabel> PlaceLabels(const std::vector<std::pair<double, std::string>>& centres,
                                    double width) {
    // Lengths are in the chart's units, 800 to its width. A date such as 2024-01-31 has 10
    // characters and so takes 65 units.
    constexpr double kCharacter = 6.5, kClearance = 10;
    std::vector<CAxisLabel> labels(centres.size());
    if (centres.empty())
        return labels;
    const auto place = [&](std::size_t i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted. "2020–2029"
        // has 11 bytes but 9 characters, and is given 58.5 units; counting bytes would stretch it.
        std::size_t characters = 0;
        for (const char c : centres[i].second)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        const double w = kCharacter * static_cast<double>(characters);
        // The label stays 2 units inside either edge: 65 units wide in a chart of 800, its centre
        // is held between 34.5 and 765.5. The lower limit is applied last and wins if a label were
        // wider than the chart.
        const double centre = std::max(std::min(centres[i].first, width - 2 - w / 2), 2 + w / 2);
        return CAxisLabel{true, centre, w};
    };
    // The last label is placed before the others because each of them has to keep clear of it. The
    // return for an empty list above keeps this subtraction from wrapping round.
    const std::size_t last = centres.size() - 1;
    labels[last] = place(last);
    const double lastStart = labels[last].centre - labels[last].width / 2;
    double before = -1e300;
    // Only a label that is shown moves `before`, so one that is passed over doesn't push the next
    // away. With 60 daily bars a slot is 12 units and a label needs 65 + 10: six slots make 72,
    // too few, seven make 84, so each seventh date appears until the last one's room begins.
    for (std::size_t i = 0; i < last; ++i) {
        const CAxisLabel label = place(i);
        const double start = label.centre - label.width / 2, end = label.centre + label.width / 2;
        if (start >= before + kClearance && end + kClearance <= lastStart) {
            labels[i] = label;
            before = end;
        }
    }
    return labels;
}

// The megabytes and transfers of a day or an hour (`f`, of either kind) as
// a title says them, each direction followed by ", ".
template <class Figures> void AppendTrafficTitle(std::string& out, const Figures& f) {
    // Works for both kinds of figures because they name these four members alike. The text ends in
    // a comma and a space, so the caller must go on with something: "1.50 MB downloaded (3
    // downloads), 0.00 MB uploaded (0 uploads), ".
    AppendMegabytes(out, f.m_kbDownloaded);
    out.append(" MB downloaded (");
    AppendPlural(out, f.m_downloads, " download), ", " downloads), ");
    AppendMegabytes(out, f.m_kbUploaded);
    out.append(" MB uploaded (");
    AppendPlural(out, f.m_uploads, " upload), ", " uploads), ");
}

// A chart of megabytes downloaded and uploaded per day, or per larger group
// of days where they are many: a group of two bars for each group of days
// that has figures, titled with its group and all its figures, each bar with
// its own, and a break in the axis where days without figures lie between
// two; then the same figures as a table, with their total.
void AppendChart(std::string& out, std::string_view id, std::string_view subject,
                 const std::vector<CChartDay>& days, bool small, bool byMonth = false) {
    // The script's chart() builds the same markup again for a range of days, under the same ids
    // and classes. A change to the drawing or to the table has to be made there too, or the chart
    // changes its look once the filter is used. The id is written as it is, so it has to be fit
    // for an attribute.
    CGrouping grouping;
    // ChartGroups also fills `grouping`, so its name can be asked for only afterwards.
    const std::vector<CChartGroup> groups = ChartGroups(days, grouping, byMonth);
    const std::string unit = grouping.Name();
    // The caption is kept unescaped and passes through AppendHtml at both places where it is
    // written. The subject must therefore be UTF-8 and not yet escaped.
    std::string caption(subject);
    caption.append(", megabytes per ").append(unit);

    const double width = 800;
    const double height = small ? 140 : 260;
    const double left = 72, right = 8, top = 10, bottom = 24;
    // The plot is 800 - 72 - 8 = 720 units wide, and 260 - 10 - 24 = 226 high, or 106 in a small
    // chart. The left margin holds the labels of the scale, the bottom one those of the groups.
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    // The scale follows the greatest single direction and not the sum of both, because the two
    // bars stand side by side and aren't stacked.
    double most = 0;
    for (const CChartGroup& group : groups)
        most = std::max({most, group.figures.m_kbDownloaded, group.figures.m_kbUploaded});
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
        // In SVG y grows downwards, so the part is subtracted from 1: the full scale lies at 10,
        // zero at 10 + 226 = 236 in a large chart.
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
        // In full, as the page's script writes it: never "1e+06".
        char megabytes[64];
        // Without a precision, to_chars writes the shortest digits that give the same number back,
        // so a scale of 0.5 is labelled 0, 0.25 and 0.5. It writes no closing zero, hence the view
        // built from the returned pointer.
        const auto written = std::to_chars(megabytes, megabytes + sizeof megabytes, scale * part,
                                           std::chars_format::fixed);
        AppendGrouped(out, std::string_view(megabytes, written.ptr));
        out.append(" MB</text>\n");
    }
    // The width is shared equally between the groups present, not in proportion to time. Without
    // groups the plot counts as one slot, which avoids a division by zero.
    const double slot = groups.empty() ? plotWidth : plotWidth / static_cast<double>(groups.size());
    // Two bars take 72 percent of a slot, and the rest is split between its two sides: with 60
    // groups the slot is 12, a bar 4.32 and the gap 1.68. The floor of 0.5 keeps bars visible
    // where months are very many.
    const double bar = std::max(slot * 0.36, 0.5);
    const double gap = (slot - 2 * bar) / 2;
    std::vector<std::pair<double, std::string>> centres;
    // Gap and one bar from the slot's left edge is the line where the two bars meet, and the label
    // is centred under it. The centres are needed all together, as PlaceLabels weighs each against
    // its neighbours.
    for (std::size_t i = 0; i < groups.size(); ++i)
        centres.emplace_back(left + slot * static_cast<double>(i) + gap + bar, groups[i].label);
    const std::vector<CAxisLabel> labels = PlaceLabels(centres, width);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const CChartGroup& group = groups[i];
        const CDayStats& f = group.figures;
        const std::string& label = group.label;
        const double x = left + slot * static_cast<double>(i) + gap;
        // Consecutive groups have consecutive keys, so a larger step means that some between them
        // have no figures: by month, 24287 and then 24289 leaves out January 2024. The unknown
        // group has no place on the axis and is set off in any case when another stands before it.
        if (i > 0 && (group.unknown || group.key != groups[i - 1].key + 1)) {
            // Days without figures between these groups: a break in the axis.
            const double at = left + slot * static_cast<double>(i);
            // The mark is two slanted strokes 4 units apart. Each starts 5 units below the axis
            // and runs 4 to the right and 10 up, so it crosses the axis in its middle.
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
        // A title inside an SVG group is what browsers show when the pointer rests on it. The
        // group's title has all six figures; the bars inside have titles of their own, which take
        // precedence over them.
        out.append("<g class=\"day\"><title>");
        out.append(label).append(": ");
        AppendTrafficTitle(out, f);
        AppendPlural(out, f.m_visitors, " visitor, ", " visitors, ");
        AppendCount(out, f.m_anonymous);
        out.append(" anonymous</title>");
        // The index stands for the direction in all that follows, 0 for downloads and 1 for
        // uploads: it picks the class, the offset of one bar's width and the words of the title.
        const double kilobytes[] = {f.m_kbDownloaded, f.m_kbUploaded};
        for (int k = 0; k < 2; ++k) {
            // 25 MB on a scale of 50 give 0.5 * 226 = 113 units, and the bar's top edge is at 10 +
            // 226 - 113 = 123. The clamp keeps the bar inside the plot when the scale was chosen a
            // rounding error below the largest value.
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
            // The words differ from AppendTrafficTitle in ending with the bracket, as nothing
            // follows them here.
            if (k == 0) {
                out.append(" MB downloaded (");
                AppendPlural(out, f.m_downloads, " download)", " downloads)");
            } else {
                out.append(" MB uploaded (");
                AppendPlural(out, f.m_uploads, " upload)", " uploads)");
            }
            out.append("</title></rect>");
        }
        // The labels have one entry per group, so the same index serves both lists.
        if (labels[i].shown) {
            out.append("<text class=\"x\" x=\"");
            AppendCoordinate(out, labels[i].centre);
            out.append("\" y=\"");
            AppendCoordinate(out, height - 6);
            // textLength together with lengthAdjust makes the browser fit the text into exactly
            // the width that PlaceLabels reckoned with, whatever font it has. Without them a wide
            // font could run labels into each other.
            out.append("\" text-anchor=\"middle\" textLength=\"");
            AppendCoordinate(out, labels[i].width);
            out.append("\" lengthAdjust=\"spacingAndGlyphs\">").append(label).append("</text>");
        }
        out.append("</g>\n");
    }
    out.append("</svg>\n<figcaption class=\"key\">");
    AppendHtml(out, caption);
    out.append(": <span class=\"down\"></span>downloaded <span class=\"up\"></span>uploaded"
               "</figcaption>\n");
    out.append("<details><summary>Figures per ").append(unit);
    out.append("</summary>\n<div class=\"scroll\"><table class=\"sortable\">\n<thead><tr><th>");
    // Must agree with the script, which chooses the same word by its own unit.
    out.append(grouping.unit == CGrouping::Unit::Day ? "Date" : "Dates");
    out.append("</th>"
               "<th class=\"num\">MB downloaded</th><th class=\"num\">MB uploaded</th>"
               "<th class=\"num\">Downloads</th><th class=\"num\">Uploads</th>"
               "<th class=\"num\">Visitors</th><th class=\"num\">Anonymous</th></tr></thead>\n"
               "<tbody>\n");
    // The total is added up from the groups, so it includes those of unknown date and matches the
    // rows above it before rounding.
    CDayStats total;
    for (const CChartGroup& group : groups) {
        out.append("<tr><th scope=\"row\">").append(group.label).append("</th>");
        AppendDayCells(out, group.figures);
        out.append("</tr>\n");
        total.Add(group.figures);
    }
    out.append("</tbody>\n<tfoot><tr><th scope=\"row\">Total</th>");
    AppendDayCells(out, total);
    out.append("</tr></tfoot>\n</table></div>\n</details>\n</figure>\n");
}

// A `most` of 0 means a table without a bar column, and the cell is left out altogether. The
// table's head must fit that choice: three columns with bars, two without.
void AppendFileRow(std::string& out, const CFileTally& tally, std::uint32_t most) {
    out.append("<tr><td class=\"name\">");
    AppendText(out, tally.m_name);
    out.append("</td>");
    AppendCell(out, std::uint64_t{tally.m_count});
    if (most > 0) {
        out.append("<td class=\"bar-cell\"><span class=\"bar\" style=\"width:");
        // The factor is a double, which keeps the division from being one of whole numbers: 30 of
        // 120 downloads give a width of 25.00%.
        AppendFixed2(out, 100.0 * tally.m_count / most);
        out.append("%\"></span></td>");
    }
    out.append("</tr>\n");
}

// The totals row of a list of files: their number and their downloads.
void AppendFilesTotal(std::string& out, std::size_t files, std::uint64_t downloads, bool bar) {
    // The number of files is that of the whole list, which may be longer than the rows shown. With
    // bars, an empty cell keeps the row as wide as the others.
    out.append("<tfoot><tr><th scope=\"row\">All ");
    AppendPlural(out, files, " file", " files");
    out.append("</th>");
    AppendCell(out, downloads);
    if (bar)
        out.append("<td></td>");
    out.append("</tr></tfoot>\n");
}

// "10:00" to "11:00" of an hour.
void AppendHourSpan(std::string& out, std::size_t hour) {
    // Two digits are written without a test, which fits hours 0 to 23. The last one ends at 24:00
    // and not at 00:00, since the end is simply the hour plus one.
    const auto two = [&](std::size_t value) {
        out.push_back(static_cast<char>('0' + value / 10));
        out.push_back(static_cast<char>('0' + value % 10));
    };
    two(hour);
    out.append(":00\xE2\x80\x93"); // an en dash
    two(hour + 1);
    out.append(":00");
}

// The figures of an hour as a cell's title says them.
void AppendHourTitle(std::string& out, const CHourStats& f) {
    // The connections come last, after the comma that AppendTrafficTitle leaves, and so have no
    // punctuation of their own.
    AppendTrafficTitle(out, f);
    AppendPlural(out, f.m_connections, " connection", " connections");
}

// A site's hours (or all sites'): the weekdays and hours as a heat map, its
// shade the megabytes transferred in each (the connections where nothing
// was transferred), the figures of each cell that has any in its title;
// then the hours of the day in a table.
void AppendHours(std::string& out, const CSiteHours& hours, std::string_view subject) {
    // The cells are gone through once before any is written, because each shade is a share of the
    // greatest cell. Both directions are added here, unlike in the charts, since a cell has one
    // shade for the two.
    double most = 0;
    std::uint32_t mostConnections = 0;
    for (const auto& weekday : hours.m_byWeekday)
        for (const CHourStats& f : weekday) {
            most = std::max(most, f.m_kbDownloaded + f.m_kbUploaded);
            mostConnections = std::max(mostConnections, f.m_connections);
        }
    out.append("<h3>By weekday and hour</h3>\n<div class=\"scroll\"><table class=\"heat\">\n"
               "<caption class=\"key\">");
    AppendHtml(out, subject);
    out.append(": megabytes transferred by weekday and hour of the day, darker for more"
               "</caption>\n<thead><tr><th></th>");
    // The heads are counted by m_byHour and the cells by the weekday's own list, so both must have
    // the same number of hours or the columns would shift.
    for (std::size_t h = 0; h < hours.m_byHour.size(); ++h) {
        out.append("<th scope=\"col\">");
        AppendUnsigned(out, h);
        out.append("</th>");
    }
    out.append("</tr></thead>\n<tbody>\n");
    for (std::size_t w = 0; w < hours.m_byWeekday.size(); ++w) {
        out.append("<tr><th scope=\"row\">").append(kWeekdayNames[w]).append("</th>");
        for (std::size_t h = 0; h < hours.m_byWeekday[w].size(); ++h) {
            const CHourStats& f = hours.m_byWeekday[w][h];
            // With a greatest cell of 20 MB, one of 5 MB gets 0.25. The connections step in only
            // when no cell at all has traffic; in a map that has some, a cell with connections
            // alone gets a share of 0, no shade, but still its title.
            const double share =
                most > 0 ? (f.m_kbDownloaded + f.m_kbUploaded) / most
                         : (mostConnections > 0 ? double(f.m_connections) / mostConnections : 0.0);
            // An hour without any figures stays a bare cell, without shade or title.
            if (f.IsEmpty()) {
                out.append("<td></td>");
                continue;
            }
            out.append("<td");
            if (share > 0) {
                out.append(" style=\"--h:");
                // The floor keeps the faintest cells visible: a share of 0.001 would be written as
                // 0.00, which is fully transparent. The style sheet reads the value as the opacity
                // of the shade, and does so only for cells that have a style attribute.
                AppendFixed2(out, std::max(share, 0.05));
                out.append("\"");
            }
            // The title is written into an attribute unescaped, which works because it is made of
            // weekday names, digits and fixed words.
            out.append(" title=\"").append(kWeekdayNames[w]).push_back(' ');
            AppendHourSpan(out, h);
            out.append(": ");
            AppendHourTitle(out, f);
            out.append("\"></td>");
        }
        out.append("</tr>\n");
    }
    out.append("</tbody>\n</table></div>\n<details><summary>Figures per hour of the day</summary>\n"
               "<div class=\"scroll\"><table class=\"sortable\">\n<thead><tr><th>Hour</th>"
               "<th class=\"num\">MB downloaded</th><th class=\"num\">MB uploaded</th>"
               "<th class=\"num\">Downloads</th><th class=\"num\">Uploads</th>"
               "<th class=\"num\">Connections</th></tr></thead>\n<tbody>\n");
    // Each hour gets a row here, even one without figures, unlike the CSV rows per hour, which
    // leave such hours out.
    for (std::size_t h = 0; h < hours.m_byHour.size(); ++h) {
        const CHourStats& f = hours.m_byHour[h];
        out.append("<tr><th scope=\"row\">");
        AppendHourSpan(out, h);
        out.append("</th>");
        AppendCell(out, f.m_kbDownloaded);
        AppendCell(out, f.m_kbUploaded);
        AppendCell(out, std::uint64_t{f.m_downloads});
        AppendCell(out, std::uint64_t{f.m_uploads});
        AppendCell(out, std::uint64_t{f.m_connections});
        out.append("</tr>\n");
    }
    // All hours together, added in the order of the rows.
    double kbDownloaded = 0, kbUploaded = 0;
    // The totals are 64 bits wide, as the connections of an hour are counted in 32 and their sum
    // may need more.
    std::uint64_t downloads = 0, uploads = 0, connections = 0;
    for (const CHourStats& f : hours.m_byHour) {
        kbDownloaded += f.m_kbDownloaded;
        kbUploaded += f.m_kbUploaded;
        downloads += f.m_downloads;
        uploads += f.m_uploads;
        connections += f.m_connections;
    }
    out.append("</tbody>\n<tfoot><tr><th scope=\"row\">All hours</th>");
    AppendCell(out, kbDownloaded);
    AppendCell(out, kbUploaded);
    for (const std::uint64_t count : {downloads, uploads, connections})
        AppendCell(out, count);
    out.append("</tr></tfoot>\n</table></div>\n</details>\n");
}

// A number with two decimals, grouped.
void AppendFixedGrouped(std::string& out, double value) {
    // For seconds and rates, which are already in the unit shown; AppendMegabytes would convert
    // them.
    std::string number;
    AppendFixed2(number, value);
    AppendGrouped(out, number);
}

// One listed transfer: its site (of all sites' lists), or none.
struct CListedTransfer {
    // Both members point into the site's own data and own nothing. They hold as long as that site
    // and its lists stay unchanged, which is why such lists are built, written and dropped within
    // one call. A null site means a list of a single site, which needs no column for it.
    const CTransferEntry* entry;
    const std::string* site;
};

// A row of a table of single figures: its label, then what `value()` appends.
template <class Value>
void AppendFigureRow(std::string& out, std::string_view label, const Value& value) {
    // The callback takes no argument and returns nothing: it must append to the same `out`, and it
    // runs between the opening and the closing tag. The label is written as markup, so it has to
    // be a fixed text.
    out.append("<tr><th scope=\"row\">").append(label).append("</th><td class=\"num\">");
    value();
    out.append("</td></tr>\n");
}

// What such a row shows where there is no figure: an en dash.
constexpr std::string_view kNoFigure = "\xE2\x80\x93";

// The transfers of a site or of all sites: counts, times and rates, then the
// largest and the slowest. `t` is nothing where no transfer was counted;
// medians are known only for a site (`medians`).
void AppendTransfers(std::string& out, const CDayTable& days, std::uint64_t downloads,
                     std::uint64_t uploads, std::uint64_t untimed, std::uint64_t seconds,
                     double timedBytes, const double* medianSeconds, const double* medianRate,
                     bool medians, const std::vector<CListedTransfer>& largest,
                     const std::vector<CListedTransfer>& slowest) {
    // The medians have three cases. With `medians` false their rows are missing; with it true, a
    // null pointer shows a dash and any other pointer its figure.
    out.append("<h3>Transfers</h3>\n<div class=\"scroll\"><table>\n<tbody>\n");
    const auto row = [&](std::string_view label, auto value) {
        AppendFigureRow(out, label, value);
    };
    const auto none = [&] { out.append(kNoFigure); };
    row("Downloads", [&] { AppendCount(out, downloads); });
    row("Uploads", [&] { AppendCount(out, uploads); });
    row("Transfers whose line gives no time", [&] { AppendCount(out, untimed); });
    row("Time of all transfers (seconds)", [&] { AppendCount(out, seconds); });
    if (medians)
        row("Median time (seconds)", [&] {
            if (medianSeconds)
                AppendFixedGrouped(out, *medianSeconds);
            else
                none();
        });
    // The rate is all bytes over all seconds, not the average of the single rates: 1,048,576 bytes
    // in 4 seconds give 262,144 a second, shown as 256.00. With no seconds there is nothing to
    // divide by, and a dash is shown.
    row("Average rate (KB per second)", [&] {
        if (seconds > 0)
            AppendFixedGrouped(out, timedBytes / static_cast<double>(seconds) / 1024);
        else
            none();
    });
    if (medians)
        row("Median rate (KB per second)", [&] {
            if (medianRate)
                AppendFixedGrouped(out, *medianRate / 1024);
            else
                none();
        });
    out.append("</tbody>\n</table></div>\n");
    const auto list = [&](std::string_view title, const std::vector<CListedTransfer>& entries) {
        // An empty list leaves out its heading as well, so no empty table appears.
        if (entries.empty())
            return;
        // The first entry decides for the whole list whether there is a column for the site. The
        // entries of one list must therefore all have a site or all have none, since the rows read
        // the pointer without another test.
        const bool sites = entries.front().site != nullptr;
        out.append("<h3>").append(title).append("</h3>\n<div class=\"scroll\"><table>\n"
                                                "<thead><tr><th>File</th>");
        if (sites)
            out.append("<th>Site</th>");
        out.append("<th>Direction</th><th class=\"num\">MB</th><th class=\"num\">Seconds</th>"
                   "<th>When</th></tr></thead>\n<tbody>\n");
        for (const CListedTransfer& listed : entries) {
            const CTransferEntry& e = *listed.entry;
            out.append("<tr><td class=\"name\">");
            AppendText(out, e.name);
            out.append("</td>");
            if (sites) {
                out.append("<td class=\"name\">");
                AppendText(out, *listed.site);
                out.append("</td>");
            }
            out.append(e.sent ? "<td>download</td>" : "<td>upload</td>");
            // The cell expects kilobytes, so the bytes are divided once here and AppendCell does
            // the step to megabytes.
            AppendCell(out, e.bytes / 1024);
            out.append("<td class=\"num\">");
            // Negative marks a transfer whose time isn't known. Zero is a real value, a transfer
            // done within a second, and is shown as 0.
            if (e.seconds < 0)
                none();
            else
                AppendCount(out, static_cast<std::uint64_t>(e.seconds));
            out.append("</td><td>");
            // The entry holds an index of the day table, which GetDay turns into the day that
            // IsoDay writes. A time of day below zero is left out, while 0 is midnight and is
            // shown.
            out.append(IsoDay(days.GetDay(e.day)).value_or("unknown date"));
            if (e.timeOfDay >= 0)
                out.append(" ").append(TimeOfDayText(e.timeOfDay));
            out.append("</td></tr>\n");
        }
        out.append("</tbody>\n</table></div>\n");
    };
    list("Largest transfers", largest);
    list("Slowest transfers (most seconds)", slowest);
}

// A site's transfers on the page.
void AppendSiteTransfers(std::string& out, const CDayTable& days, CSiteTransfers* t) {
    // A site for which no transfer was counted still gets the table, with zeros and dashes. The
    // two empty lists make their tables disappear.
    if (!t)
        return AppendTransfers(out, days, 0, 0, 0, 0, 0, nullptr, nullptr, true, {}, {});
    double medianSeconds = 0, medianRate = 0;
    // The two medians are local values, and their addresses are handed on only when the call said
    // that there is one. Otherwise the 0 they start with would be shown as a figure.
    const bool anySeconds = t->MedianSeconds(medianSeconds);
    const bool anyRate = t->MedianRate(medianRate);
    std::vector<CListedTransfer> largest, slowest;
    // The addresses of the entries are kept beyond this loop, so Largest() and Slowest() have to
    // hand out lists that live on in `t`, not copies.
    for (const CTransferEntry& e : t->Largest())
        largest.push_back({&e, nullptr});
    for (const CTransferEntry& e : t->Slowest())
        slowest.push_back({&e, nullptr});
    AppendTransfers(out, days, t->Downloads(), t->Uploads(), t->Untimed(), t->Seconds(),
                    t->TimedBytes(), anySeconds ? &medianSeconds : nullptr,
                    anyRate ? &medianRate : nullptr, true, largest, slowest);
}

// The transfers of all sites, from the sites in report order.
void AppendAllTransfers(std::string& out, const CDayTable& days, const CSiteList& sites) {
    // The lists are merged from the sites' own lists and not from all transfers. That is enough as
    // long as each site keeps its first kListed: a transfer among the first of all sites is also
    // among the first of its own.
    std::uint64_t downloads = 0, uploads = 0, untimed = 0, seconds = 0;
    double timedBytes = 0;
    std::vector<CListedTransfer> largest, slowest;
    // The place after equal entries lets the one offered first stay ahead, so ties go to the site
    // that comes earlier in the report. The list has one entry too many for a moment, then the
    // last one drops out; it never ends up longer than kListed.
    const auto offer = [](std::vector<CListedTransfer>& list, const CListedTransfer& listed,
                          auto before) {
        const auto at = std::upper_bound(list.begin(), list.end(), listed,
                                         [&](const CListedTransfer& a, const CListedTransfer& b) {
                                             return before(*a.entry, *b.entry);
                                         });
        list.insert(at, listed);
        if (list.size() > CSiteTransfers::kListed)
            list.pop_back();
    };
    for (std::size_t i = 0; i < sites.GetCount(); ++i) {
        const CSiteStats& site = sites.GetAt(i);
        const CSiteTransfers* t = site.m_transfers.get();
        // A site without a transfer record adds nothing, neither to the sums nor to the lists.
        if (!t)
            continue;
        downloads += t->Downloads();
        uploads += t->Uploads();
        untimed += t->Untimed();
        seconds += t->Seconds();
        timedBytes += t->TimedBytes();
        for (const CTransferEntry& e : t->Largest())
            offer(largest, {&e, &site.m_address}, CSiteTransfers::Larger);
        for (const CTransferEntry& e : t->Slowest())
            offer(slowest, {&e, &site.m_address}, CSiteTransfers::Slower);
    }
    // Medians can't be had from the medians of the sites, so their rows are switched off. The
    // average rate can, because seconds and bytes are summed separately and divided once at the
    // end.
    AppendTransfers(out, days, downloads, uploads, untimed, seconds, timedBytes, nullptr, nullptr,
                    false, largest, slowest);
}

// What the page shows of sessions: of a site (`site`), or of all sites,
// whose medians and peaks are not known.
struct CSessionFigures {
    // The flag `site` decides which rows AppendSessions writes; the median and the peak values are
    // looked at only when it is set. A peakTime of -1 means that no time of day is known.
    bool site = false;
    std::uint64_t timed = 0, untimed = 0, open = 0, longest = 0, peak = 0;
    double median = 0;
    std::int64_t peakDay = kUnknownDay;
    int peakTime = -1;
};

CSessionFigures SessionFiguresOf(const CSiteSessions* s) {
    CSessionFigures f;
    // Set before the test for null, so that a site without sessions still gets the rows of a site,
    // with zeros and dashes in them.
    f.site = true;
    if (!s)
        return f;
    f.timed = s->Timed();
    f.untimed = s->Untimed();
    f.open = s->Open();
    // Longest and Median write into the variables they are given. AppendSessions shows either only
    // when a session was timed, so the zeros they start with don't appear as figures.
    s->Longest(f.longest);
    s->Median(f.median);
    f.peak = s->Peak();
    f.peakDay = s->PeakDay();
    f.peakTime = s->PeakTime();
    return f;
}

// How many sessions were timed, untimed and left open, how long they lasted,
// and the most connections open at once.
void AppendSessions(std::string& out, const CSessionFigures& f) {
    out.append("<h3>Sessions</h3>\n<div class=\"scroll\"><table>\n<tbody>\n");
    const auto row = [&](std::string_view label, auto value) {
        AppendFigureRow(out, label, value);
    };
    const auto none = [&] { out.append(kNoFigure); };
    row("Sessions timed", [&] { AppendCount(out, f.timed); });
    row("Sessions without a time (a line without one, or the clock set back)",
        [&] { AppendCount(out, f.untimed); });
    row("Connections never closed", [&] { AppendCount(out, f.open); });
    // For all sites the row is missing, whereas for one site without a timed session it is there
    // with a dash.
    if (f.site)
        row("Median session (seconds)", [&] {
            if (f.timed > 0)
                AppendFixedGrouped(out, f.median);
            else
                none();
        });
    // The test for timed sessions tells a longest session of 0 seconds, which is a figure, from
    // having none at all.
    row("Longest session (seconds)", [&] {
        if (f.timed > 0)
            AppendCount(out, f.longest);
        else
            none();
    });
    if (f.site) {
        row("Most connections open at once", [&] { AppendCount(out, f.peak); });
        out.append("<tr><th scope=\"row\">First reached</th><td>");
        // With a peak of 0 no connection was ever open, so there is no moment at which it was
        // first reached.
        if (f.peak == 0) {
            none();
        } else {
            // The peak's day is already a day number and goes straight to IsoDay, unlike the day
            // of a transfer, which is an index of the day table.
            out.append(IsoDay(f.peakDay).value_or("unknown date"));
            if (f.peakTime >= 0)
                out.append(" ").append(TimeOfDayText(f.peakTime));
        }
        out.append("</td></tr>\n");
    }
    out.append("</tbody>\n</table></div>\n");
}

// The sessions of all sites together.
void AppendAllSessions(std::string& out, const CSiteList& sites) {
    // The flag `site` keeps its default of false, which leaves the median and the peak out. Peaks
    // of several sites can't be added: 3 at one site and 4 at another may have been at different
    // hours.
    CSessionFigures all;
    // Their medians are not asked for.
    for (std::size_t i = 0; i < sites.GetCount(); ++i) {
        const CSiteSessions* s = sites.GetAt(i).m_sessions.get();
        if (!s)
            continue;
        // Starts at 0 for each site, so a site that has no longest session leaves the maximum as
        // it is and doesn't carry over the value of the one before.
        std::uint64_t longest = 0;
        s->Longest(longest);
        all.timed += s->Timed();
        all.untimed += s->Untimed();
        all.open += s->Open();
        all.longest = std::max(all.longest, longest);
    }
    AppendSessions(out, all);
}

// Stands before each block that the date filter doesn't recompute. The script finds these
// paragraphs by their class and shows them while a range is chosen, so the class name and the
// hidden attribute belong to it as well.
constexpr std::string_view kUnfiltered =
    "<p class=\"unfiltered\" hidden>These counts are of every day of the report: the date "
    "filter does not change them.</p>\n";

// The calls must come as WriteHead once, WriteSite for each site in the order of the list, then
// WriteTail. WriteHead goes through all the sites before any is taken apart, fills m_ranks and
// m_allDays and opens the JSON text in m_data. WriteSite adds the site's days to m_data and its
// files to m_top and the two totals, and WriteTail writes out what was gathered. A writer makes
// one page: a second WriteHead would add the days again.
class CHtmlReport final : public CReportWriter {
public:
    using CReportWriter::CReportWriter;

    void WriteHead(CReportBuffer& buffer) override {
        const CReportSettings& settings = m_in.settings;
        const CCountSettings& counted = settings.counted;
        const CSiteList& sites = m_in.stats.m_sites;
        const CDayTable& dayTable = m_in.stats.m_dayTable;
        // This reference is used to the end of the method, past several calls of Flow, so Text()
        // must stay the same string throughout.
        std::string& out = buffer.Text();
        out.append(kHead).append(kScriptHash);
        if (settings.refreshSeconds > 0) {
            // A page of a run that goes on reloads itself, without a script.
            const std::size_t title = kHeadRest.find("<title>");
            // The rest of the head is cut in two at the title, and the reload goes between the
            // halves. "<title>" must stay in kHeadRest: without it the second substr would start
            // past the end and throw.
            out.append(kHeadRest.substr(0, title));
            out.append("<meta http-equiv=\"refresh\" content=\"")
                .append(std::to_string(settings.refreshSeconds))
                .append("\">\n");
            out.append(kHeadRest.substr(title));
        } else {
            out.append(kHeadRest);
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
        // With no line read there is no first or last line to take a date from, so both facts are
        // left out.
        const bool anyLine = m_in.stats.Summary().linesRead > 0;
        const auto lineDate = [](const CLogLine& line) {
            return LongDate(line.GetYear(), line.GetMonth(), line.GetDay());
        };
        if (const std::string first = anyLine ? lineDate(settings.firstLine) : ""; !first.empty())
            AppendFact(out, "Starts on", first);
        if (const std::string last = anyLine ? lineDate(settings.lastLine) : ""; !last.empty())
            AppendFact(out, "Finishes on", last);
        // The range is optional, and its absence is said outright as "none".
        if (const auto& dates = settings.dates; !dates) {
            AppendFact(out, "Date range", "none");
        } else {
            AppendFact(out, "From", LongDate(dates->from.year, dates->from.month, dates->from.day));
            AppendFact(out, "To", LongDate(dates->to.year, dates->to.month, dates->to.day));
        }
        AppendFact(out, "Sites",
                   counted.allSites ? std::string_view("all") : std::string_view(counted.siteText));
        out.append("</dl>\n</header>\n");

        // The days that any site has figures for, in date order, and the
        // sites' figures together.
        m_ranks = dayTable.DateRanks();
        // One place for each day of the day table, reached by the index that the sites' entries
        // carry. Adding up needs no search that way, whatever order the entries have.
        std::vector<CDayStats> together(dayTable.GetCount());
        for (std::size_t i = 0; i < sites.GetCount(); ++i)
            for (const CSiteDays::CEntry& entry : sites.GetAt(i).m_days.Entries())
                together[entry.index].Add(entry.figures);
        // Going through the table in date order gives m_allDays the order that GroupDays depends
        // on. Days for which no site has figures are passed over and later show as breaks in the
        // axis.
        for (const std::uint32_t index : dayTable.InDateOrder())
            if (!together[index].IsEmpty())
                m_allDays.push_back({dayTable.GetDay(index), together[index]});

        // The contents.
        out.append("<nav class=\"contents\" aria-label=\"Contents\">\n<h2>Contents</h2>\n<ol>\n"
                   "<li><a href=\"#sites\">Sites</a></li>\n"
                   "<li><a href=\"#days\">Traffic per day</a></li>\n");
        // The conditions here repeat those under which the sections are written further down and
        // in WriteTail. If they drift apart, an entry of the contents leads nowhere.
        if (counted.timeFigures && !m_allDays.empty())
            out.append("<li><a href=\"#months\">Traffic per month</a></li>\n");
        if (counted.timeFigures)
            out.append("<li><a href=\"#hours\">Traffic by hour and transfers</a></li>\n");
        if (!sites.IsEmpty()) {
            out.append("<li>Each site<ol>\n");
            // Sites are numbered from 1 in the order of the list. WriteSite builds its id from the
            // number it is given, so the caller has to count the same way for these links to
            // arrive.
            for (std::size_t i = 0; i < sites.GetCount(); ++i) {
                out.append("<li><a href=\"#site-");
                AppendUnsigned(out, i + 1);
                out.append("\">Site ");
                AppendText(out, sites.GetAt(i).m_address);
                out.append("</a></li>\n");
                buffer.Flow();
            }
            out.append("</ol></li>\n");
        }
        if (counted.saveNames)
            out.append("<li><a href=\"#top-files\">Most downloaded files of all sites</a></li>\n");
        out.append("<li><a href=\"#summary\">Run summary</a></li>\n</ol>\n</nav>\n");

        // The date filter, which only the script shows.
        const auto firstDay = std::find_if(m_allDays.begin(), m_allDays.end(),
                                           [](const CChartDay& d) { return d.day != kUnknownDay; });
        // Without a single dated day there is nothing to filter, and the form isn't written. The
        // script looks for it and stops there if it is missing, having set up the sorting before.
        if (firstDay != m_allDays.end()) {
            // This search from the end is sure to find a day, since the one from the front did. It
            // is needed because the unknown day, when there is one, stands last.
            const auto lastDay =
                std::find_if(m_allDays.rbegin(), m_allDays.rend(),
                             [](const CChartDay& d) { return d.day != kUnknownDay; });
            const std::string first = IsoDay(firstDay->day).value_or("");
            const std::string last = IsoDay(lastDay->day).value_or("");
            // A date field takes its limits and value in the form 2024-01-31, which IsoDay gives.
            // The script's "All days" button puts min and max back into the fields, so they must
            // be the first and the last day of the report.
            const auto input = [&](std::string_view id, std::string_view value) {
                out.append("<input type=\"date\" id=\"").append(id);
                out.append("\" min=\"").append(first).append("\" max=\"").append(last);
                out.append("\" value=\"").append(value).append("\">");
            };
            // Hidden in the markup and shown by the last line of the script, so that a reader
            // without scripts doesn't get a form that does nothing.
            out.append("<form class=\"filter\" id=\"filter\" hidden>\n<label>From ");
            input("filter-from", first);
            out.append("</label>\n<label>To ");
            input("filter-to", last);
            out.append("</label>\n<button type=\"button\" id=\"filter-all\">All days</button>\n"
                       "<span class=\"state\" id=\"filter-state\" role=\"status\"></span>\n"
                       "</form>\n");
        }
        out.append("<main>\n");

        // The table of the sites, in the order of their blocks, and all of
        // them together.
        out.append("<section id=\"sites\">\n<h2>Sites</h2>\n");
        // Without sites there is no element "sites-table", only this line.
        if (sites.IsEmpty()) {
            out.append("<p class=\"empty\">No site.</p>\n");
        } else {
            out.append("<div class=\"scroll\"><table class=\"sortable\" id=\"sites-table\">\n"
                       "<thead><tr><th>Site</th><th class=\"num\">MB downloaded</th>"
                       "<th class=\"num\">MB uploaded</th><th class=\"num\">MB transferred</th>"
                       "<th class=\"num\">Visitors (not anonymous)</th>"
                       "<th class=\"num\">Anonymous</th></tr></thead>\n<tbody>\n");
            // The sums are taken from the unrounded kilobytes, so the last row may differ by a
            // hundredth from the sum of the figures shown.
            double kbDownloaded = 0, kbUploaded = 0;
            std::uint64_t visitors = 0, anonymous = 0;
            for (std::size_t i = 0; i < sites.GetCount(); ++i) {
                const CSiteStats& site = sites.GetAt(i);
                // The script finds a site's row by this attribute and replaces its cells 1 to 5 by
                // position. A new column has to go after them, or the script must be changed with
                // it.
                out.append("<tr data-site=\"");
                AppendUnsigned(out, i + 1);
                out.append("\"><th scope=\"row\"><a href=\"#site-");
                AppendUnsigned(out, i + 1);
                out.append("\">");
                AppendText(out, site.m_address);
                out.append("</a></th>");
                AppendSiteCells(out, site.m_kbDownloaded, site.m_kbUploaded, site.m_visitors,
                                site.m_anonymous);
                out.append("</tr>\n");
                kbDownloaded += site.m_kbDownloaded;
                kbUploaded += site.m_kbUploaded;
                visitors += site.m_visitors;
                anonymous += site.m_anonymous;
                buffer.Flow();
            }
            out.append("</tbody>\n<tfoot><tr><th scope=\"row\">All sites</th>");
            AppendSiteCells(out, kbDownloaded, kbUploaded, visitors, anonymous);
            out.append("</tr></tfoot>\n</table></div>\n");
        }
        out.append("</section>\n<section id=\"days\">\n<h2>Traffic per day</h2>\n"
                   "<div class=\"chart-box\" id=\"box-all\">");
        // The box around it is written in either case and has to keep its id: the script replaces
        // what is inside it when a range is chosen, and puts the saved content back afterwards.
        if (m_allDays.empty())
            out.append("<p class=\"empty\">No traffic.</p>\n");
        else
            AppendChart(out, "chart-all", "All sites", m_allDays, false);
        out.append("</div>\n</section>\n");
        // This container has no "chart-box" class, so the script neither saves nor replaces it.
        // The note before it tells the reader so while a range is set.
        if (counted.timeFigures && !m_allDays.empty()) {
            // The months of all sites, which the date filter does not change.
            out.append("<section id=\"months\">\n<h2>Traffic per month</h2>\n");
            out.append(kUnfiltered);
            out.append("<div class=\"months\">");
            AppendChart(out, "chart-months", "All sites", m_allDays, false, true);
            out.append("</div>\n</section>\n");
        }
        if (counted.timeFigures) {
            // Added up while all the sites are still in the list. The same goes for the transfers
            // and sessions below, which read each site's record directly.
            CSiteHours allHours;
            for (std::size_t i = 0; i < sites.GetCount(); ++i)
                allHours.Add(HoursOf(sites.GetAt(i)));
            out.append("<section id=\"hours\">\n<h2>Traffic by hour and transfers</h2>\n");
            out.append(kUnfiltered);
            AppendHours(out, allHours, "All sites");
            AppendAllTransfers(out, dayTable, sites);
            AppendAllSessions(out, sites);
            out.append("</section>\n");
        }
        // Opens the list of sites that WriteSite continues and WriteTail closes. The text is kept
        // apart from the page because it can be written out only after the last section.
        m_data.append("{\"sites\":[");
    }

    // A section per site, and its days for the script.
    void WriteSite(CReportBuffer& buffer, CSiteStats& site, std::uint64_t number) override {
        std::string& out = buffer.Text();
        out.append("<section class=\"site\" id=\"site-");
        AppendUnsigned(out, number);
        out.append("\">\n<h2>Site ");
        AppendText(out, site.m_address);
        out.append("</h2>\n<div class=\"chart-box\" id=\"box-site-");
        AppendUnsigned(out, number);
        out.append("\">");
        // Collected once for four uses: the chart, the months, the test whether there is anything
        // to show, and the JSON text at the end.
        std::vector<CChartDay> days;
        const CDayTable& dayTable = m_in.stats.m_dayTable;
        // The ranks come from WriteHead, which must have run before. They put the site's entries
        // into date order, as GroupDays requires.
        for (const CSiteDays::CEntry* entry : InDateOrder(site.m_days, m_ranks))
            days.push_back({dayTable.GetDay(entry->index), entry->figures});
        // A site without days gets an empty box, with its id in place all the same.
        if (!days.empty()) {
            std::string subject = "Site ";
            // AppendChart escapes the subject but doesn't convert it, so the address is made UTF-8
            // here.
            subject.append(ToUtf8(site.m_address));
            std::string id = "chart-site-";
            AppendUnsigned(id, number);
            AppendChart(out, id, subject, days, true);
        }
        out.append("</div>\n");
        // The hours, transfers and sessions depend on this test too: a site without any day in its
        // list shows none of them, even when time figures are on.
        if (m_in.settings.counted.timeFigures && !days.empty()) {
            out.append(kUnfiltered);
            std::string subject = "Site ";
            subject.append(ToUtf8(site.m_address));
            // The site's months, as the chart of all sites' has them.
            std::string id = "chart-site-";
            // The suffix added next keeps the id apart from that of the daily chart: site 3 has
            // chart-site-3 and chart-site-3-months.
            AppendUnsigned(id, number);
            id.append("-months");
            out.append("<h3>Traffic per month</h3>\n<div class=\"months\">");
            AppendChart(out, id, subject, days, true, true);
            out.append("</div>\n");
            AppendHours(out, HoursOf(site), subject);
            AppendSiteTransfers(out, m_in.stats.m_dayTable, site.m_transfers.get());
            AppendSessions(out, SessionFiguresOf(site.m_sessions.get()));
        }
        // WriteFiles empties the site's list of files, so nothing after it can read them from the
        // site.
        if (m_in.settings.counted.saveNames)
            WriteFiles(buffer, site, number);
        if (m_in.settings.counted.saveNames && m_in.settings.counted.timeFigures)
            WriteUploads(buffer, site);
        out.append("</section>\n");

        // The comma depends on the number alone, so the first site written must be number 1; any
        // other would leave a comma at the start of the list, which JSON.parse rejects.
        m_data.append(number > 1 ? ",\n{\"number\":" : "\n{\"number\":");
        AppendUnsigned(m_data, number);
        m_data.append(",\"address\":");
        // Not escaped for HTML here: the script does that itself when it puts the address into a
        // chart's caption.
        AppendScriptString(m_data, site.m_address);
        m_data.append(",\"days\":[");
        // A day is an array of seven: its number, then the six figures in the order of
        // AppendDayCells. The script reads them by position, as d[0] and d[i + 1].
        for (std::size_t i = 0; i < days.size(); ++i) {
            const CDayStats& f = days[i].figures;
            m_data.append(i > 0 ? ",[" : "[");
            // The script leaves out null whenever a range is applied, so traffic of unknown date
            // appears in the unfiltered page alone.
            if (days[i].day == kUnknownDay)
                m_data.append("null");
            else
                AppendSigned(m_data, days[i].day);
            // These are the kilobytes as counted, not megabytes rounded for the page. The script
            // sums them over a range and rounds once, as the program does.
            for (const double kilobytes : {f.m_kbDownloaded, f.m_kbUploaded}) {
                m_data.push_back(',');
                AppendShortest(m_data, kilobytes);
            }
            for (const std::uint32_t count :
                 {f.m_downloads, f.m_uploads, f.m_visitors, f.m_anonymous}) {
                m_data.push_back(',');
                AppendUnsigned(m_data, count);
            }
            m_data.push_back(']');
        }
        m_data.append("]}");
    }

    void WriteTail(CReportBuffer& buffer) override {
        // Runs after the last site, as the files of all sites and the JSON text are complete only
        // then.
        const CRunSummary& summary = m_in.stats.Summary();
        std::string& out = buffer.Text();
        if (m_in.settings.counted.saveNames)
            WriteTopFiles(out);
        out.append("<section id=\"summary\">\n<h2>Run summary</h2>\n");
        out.append(kUnfiltered);
        out.append("<div class=\"scroll\"><table>\n<tbody>\n");
        for (const CSummaryFigure& figure : SummaryFigures(summary)) {
            out.append("<tr><th scope=\"row\">").append(figure.label).append("</th>");
            AppendCell(out, figure.value);
            out.append("</tr>\n");
        }
        // An exceptional event, so the row appears only if it happened.
        if (summary.linesCut > 0) {
            out.append("<tr><th scope=\"row\">Lines cut at 16 MiB</th>");
            AppendCell(out, summary.linesCut);
            out.append("</tr>\n");
        }
        out.append("</tbody>\n</table></div>\n</section>\n</main>\n");
        // The figures of each day for the script: data, never run.
        out.append("<script type=\"application/json\" id=\"page-data\">");
        // Closes the list and the object opened in WriteHead. The data has to stand before the
        // script, which runs as soon as the browser has read it and looks for this element at
        // once; the tables and boxes it works on are above for the same reason.
        out.append(m_data).append("\n]}</script>\n<script>");
        // The hash in the page's policy is that of everything between the two tags, including the
        // line break that kScript starts with. Even one more space here would make the browser
        // refuse the script.
        out.append(kScript).append("</script>\n</body>\n</html>\n");
    }

private:
    // Shared by the rows and the last row of the table of sites, and in the order in which the
    // script fills cells 1 to 5. The third is the sum before rounding.
    static void AppendSiteCells(std::string& out, double kbDownloaded, double kbUploaded,
                                std::uint64_t visitors, std::uint64_t anonymous) {
        AppendCell(out, kbDownloaded);
        AppendCell(out, kbUploaded);
        AppendCell(out, kbDownloaded + kbUploaded);
        AppendCell(out, visitors);
        AppendCell(out, anonymous);
    }

    void WriteFiles(CReportBuffer& buffer, CSiteStats& site, std::uint64_t number) {
        std::string& out = buffer.Text();
        // The tallies belong to this method from here on, and go when it returns. The site's list
        // is empty afterwards.
        const auto tallies = site.m_files.RemoveAll();
        // Offered before the lists below are cut, so the choice for all sites is made from each
        // file and not from those shown.
        m_top.Offer(site, number, tallies);
        out.append("<h3>Files downloaded</h3>\n");
        if (tallies.empty()) {
            out.append("<p class=\"empty\">No file downloaded.</p>\n");
            return;
        }
        out.append(kUnfiltered);
        std::uint64_t downloads = 0;
        for (const auto& tally : tallies)
            downloads += tally->m_count;
        // Counted before any return that a long list causes, so the last row of the table of all
        // sites includes files that the page doesn't name.
        m_allFiles += tallies.size();
        m_allDownloads += downloads;
        // The most downloaded first; names in byte order among equal counts.
        std::vector<const CFileTally*> top;
        // These are pointers into `tallies`, which stays untouched until the end. Sorting them
        // leaves the tallies in their own order, which the list by name needs.
        top.reserve(tallies.size());
        for (const auto& tally : tallies)
            top.push_back(tally.get());
        const std::size_t shown = std::min(kTopFiles, top.size());
        // Only the first `shown` places are sorted; what follows them is in no particular order
        // and must not be read. With counts b 7, a 7 and c 9 the order is c, a, b.
        std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(shown), top.end(),
                          [](const CFileTally* a, const CFileTally* b) {
                              return a->m_count != b->m_count ? a->m_count > b->m_count
                                                              : a->m_name < b->m_name;
                          });
        // The first after sorting has the greatest count, so its bar is full and the others are
        // measured by it. The list isn't empty here, as that case returned above.
        const std::uint32_t most = top.front()->m_count;
        out.append("<div class=\"scroll\"><table class=\"top sortable\">\n<thead><tr><th>File</th>"
                   "<th class=\"num\">Downloads</th><th></th></tr></thead>\n<tbody>\n");
        for (std::size_t i = 0; i < shown; ++i)
            AppendFileRow(out, *top[i], most);
        out.append("</tbody>\n");
        AppendFilesTotal(out, tallies.size(), downloads, true);
        out.append("</table></div>\n");
        // Exactly kListedFiles files are still listed in full; one more and this note takes the
        // place of the list.
        if (tallies.size() > kListedFiles) {
            // A list that a browser could not show: the count, and where the
            // names are.
            out.append("<p class=\"more\">");
            AppendCount(out, shown);
            out.append(" most downloaded of ");
            AppendCount(out, tallies.size());
            out.append(
                " files; <code>--format csv-files</code> writes the list of them all.</p>\n");
            return;
        }
        out.append("<details class=\"all-files\"><summary>All ");
        AppendPlural(out, tallies.size(), " file", " files");
        out.append(", by name</summary>\n<div class=\"scroll\"><table class=\"sortable\">\n"
                   "<thead><tr><th>File</th><th class=\"num\">Downloads</th></tr></thead>\n"
                   "<tbody>\n");
        // The rows keep the order in which RemoveAll gave the tallies, which the heading calls by
        // name. The 0 leaves out the bar, as this table has two columns.
        for (const auto& tally : tallies) {
            AppendFileRow(out, *tally, 0);
            buffer.Flow();
        }
        out.append("</tbody>\n");
        AppendFilesTotal(out, tallies.size(), downloads, false);
        out.append("</table></div>\n</details>\n");
    }

    // The files a site received, by name, up to kListedFiles names.
    static void WriteUploads(CReportBuffer& buffer, CSiteStats& site) {
        std::string& out = buffer.Text();
        // The names and the uploads counted; only the names shown sorted.
        std::size_t names = 0;
        std::uint64_t uploads = 0;
        // A site may have no record of uploads at all, which is treated like an empty one.
        if (site.m_uploads) {
            // Number and sum must be taken now, because RemoveFirst below takes names out of the
            // record.
            names = site.m_uploads->size();
            site.m_uploads->ForEachName(
                [&](std::string_view, std::uint32_t count) { uploads += count; });
        }
        const auto tallies = site.m_uploads ? site.m_uploads->RemoveFirst(kListedFiles)
                                            : std::vector<std::unique_ptr<CFileTally>>();
        out.append("<h3>Files uploaded</h3>\n");
        if (tallies.empty()) {
            out.append("<p class=\"empty\">No file uploaded.</p>\n");
            return;
        }
        out.append(kUnfiltered);
        const std::size_t shown = tallies.size();
        out.append("<div class=\"scroll\"><table class=\"sortable\">\n"
                   "<thead><tr><th>File</th><th class=\"num\">Uploads</th></tr></thead>\n"
                   "<tbody>\n");
        for (std::size_t i = 0; i < shown; ++i) {
            AppendFileRow(out, *tallies[i], 0);
            buffer.Flow();
        }
        out.append("</tbody>\n");
        // The last row counts all names, also those not listed: with 1,500 names there are 1,000
        // rows under "All 1,500 files", and the note after it says so.
        AppendFilesTotal(out, names, uploads, false);
        out.append("</table></div>\n");
        if (shown < names) {
            out.append("<p class=\"more\">The first ");
            AppendCount(out, shown);
            out.append(" by name of ");
            AppendCount(out, names);
            out.append(" files; <code>--format json</code> lists them all.</p>\n");
        }
    }

    // The most downloaded files of all sites together.
    void WriteTopFiles(std::string& out) const {
        out.append("<section id=\"top-files\">\n<h2>Most downloaded files of all sites</h2>\n");
        // The section is written even when it is empty, because the contents link to it whenever
        // names are kept.
        if (m_top.Entries().empty()) {
            out.append("<p class=\"empty\">No file downloaded.</p>\n</section>\n");
            return;
        }
        out.append(kUnfiltered);
        out.append("<div class=\"scroll\"><table class=\"sortable\">\n<thead><tr><th>File</th>"
                   "<th>Site</th><th class=\"num\">Downloads</th></tr></thead>\n<tbody>\n");
        // The sites' own lists are gone by now, so the entries must carry their names, sites and
        // counts themselves. The number leads back to the site's section.
        for (const CTopFiles::CEntry& entry : m_top.Entries()) {
            out.append("<tr><td class=\"name\">");
            AppendText(out, entry.name);
            out.append("</td><td class=\"name\"><a href=\"#site-");
            AppendUnsigned(out, entry.number);
            out.append("\">");
            AppendText(out, entry.site);
            out.append("</a></td>");
            AppendCell(out, std::uint64_t{entry.count});
            out.append("</tr>\n");
        }
        // The total covers all files of all sites, not only the rows above. A name that occurs at
        // two sites counts as two files.
        out.append("</tbody>\n<tfoot><tr><th scope=\"row\">All ");
        AppendPlural(out, m_allFiles, " file", " files");
        out.append(" of all sites</th><td></td>");
        AppendCell(out, m_allDownloads);
        out.append("</tr></tfoot>\n</table></div>\n</section>\n");
    }

    // The days that any site has figures for, in date order, with the
    // sites' figures together; the rank of each day of the day table.
    std::vector<CChartDay> m_allDays;
    std::vector<std::uint32_t> m_ranks;
    // The JSON block of the sites' days, gathered as the sites are written.
    std::string m_data;
    // The most downloaded files of all sites, and the files and downloads of
    // them all.
    CTopFiles m_top{kTopFilesOfAllSites};
    // Both are sums of what WriteFiles found at each site, and are 64 bits wide because they run
    // over the whole report.
    std::uint64_t m_allFiles = 0;
    std::uint64_t m_allDownloads = 0;
};

} // namespace

// The class is local to this source, so this is where others get the writer. Each page needs a new
// one, since it gathers its data as it goes.
std::unique_ptr<CReportWriter> MakeHtmlReport(const CReportInput& input) {
    return std::make_unique<CHtmlReport>(input);
}

} // namespace orvelle::report
