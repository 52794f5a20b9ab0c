// The report as JSON and as CSV, for programs that read it. Both are written
// as the sites are taken out, in blocks, never held whole in memory.
#include "platform/Text.h"
#include "report/ReportParts.h"
#include "run/AnalyzerDlg.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace orvelle {

namespace report {

// Both callers that write JSON and those that write CSV rely on the empty result: it becomes null
// in JSON and an empty field in CSV.
std::optional<std::string> IsoDate(int year, int month, int day) {
    const auto point = CTime::FromDate(year, month, day);
    if (!point)
        return std::nullopt;
    std::string text;
    point->Format(text, "%Y-%m-%d");
    return text;
}

// The upper bound keeps the addition below within int: the largest day let through is INT32_MAX -
// 1, which gives INT32_MAX. The unknown day is turned away before it could be taken for a real
// number of days.
std::optional<std::string> IsoDay(std::int64_t day) {
    // Day 1 of January 1970 plus the days: the date point of that day.
    if (day == kUnknownDay || day < 0 || day >= INT32_MAX)
        return std::nullopt;
    // FromDate has to carry a day number past the month's end into later months. Day 0 asks for 1
    // January 1970, and day 31 asks for "32 January", which stands for 1 February.
    return IsoDate(1970, 1, 1 + static_cast<int>(day));
}

// The order here is the order of the keys in the JSON summary, and the keys are what programs look
// up, so changing either changes the report's format. The array's size is fixed by
// kSummaryFigures: a thirteenth entry does not compile, while a missing one would leave an entry
// with an empty key and label. The keys and labels are views of literals, so they stay valid after
// the call; the values are copies.
std::array<CSummaryFigure, kSummaryFigures> SummaryFigures(const CRunSummary& s) {
    return {{
        {"lines_read", "Lines read", s.linesRead},
        {"lines_consumed_by_look_ahead", "Lines consumed by the look-ahead",
         s.linesConsumedByLookAhead},
        {"lines_outside_date_window", "Lines outside the date window", s.linesOutsideDateWindow},
        {"connections_opened", "Connections opened", s.connectionsOpened},
        {"connections_refused", "Connection lines ignored (number open, or another site)",
         s.connectionsRefused},
        {"connections_left_open", "Connections left open at the end", s.connectionsLeftOpen},
        {"closing_lines", "Closing lines", s.closingLines},
        {"transfers_counted", "Transfers counted", s.transfersCounted},
        {"ignored_without_connection_number",
         "Ignored: closing or transfer line without connection number", s.ignoredWithoutNumber},
        {"ignored_no_open_connection", "Ignored: transfer of no open connection",
         s.ignoredNoOpenConnection},
        {"ignored_outside_site_filter", "Ignored: transfer outside the site filter",
         s.ignoredOtherSite},
        {"other_lines", "Other lines", s.otherLines},
    }};
}

} // namespace report

namespace {

using namespace report;

// JSON in the layout of a two-blank indent: a value per line, "key": value,
// empty arrays as [].
void AppendIndent(std::string& out, int depth) {
    // The line break comes before the blanks, so a caller ends the previous line and starts the
    // new one in a single call. Depth 2 gives a line break and four blanks.
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Expects UTF-8 and does not check it; text of unknown encoding goes through AppendJsonText. Only
// quotes, backslashes and control characters are escaped, and bytes of multi-byte characters pass
// through as they are.
void AppendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(c);
            }
            break;
        }
    }
    out.push_back('"');
}

// Any text, read as Latin-1 where it is not UTF-8.
void AppendJsonText(std::string& out, std::string_view text) {
    // A path, address or file name comes from outside and may be in any encoding, while JSON must
    // be UTF-8, so the conversion comes before the escaping.
    AppendJsonString(out, ToUtf8(text));
}

// The library writes enough digits for the same double to be read back, with a point whatever the
// locale. It writes null for a value that is not finite, so the document stays valid JSON.
void AppendJsonNumber(std::string& out, double value) {
    out.append(nlohmann::json(value).dump());
}

// A missing date keeps its key with the value null, so each object has the same keys whether or
// not the date is known.
void AppendJsonDate(std::string& out, const std::optional<std::string>& date) {
    if (date)
        AppendJsonString(out, *date);
    else
        out.append("null");
}

// `"key": ` on a new line at `depth`, after a comma unless it comes first.
void AppendKey(std::string& out, int depth, std::string_view key, bool first = false) {
    // The comma belongs to the following key, not to the value before it, so optional keys can be
    // left out without leaving a stray comma. The caller must pass true for the first key of each
    // object.
    if (!first)
        out.push_back(',');
    AppendIndent(out, depth);
    out.push_back('"');
    // The key is copied without escaping, so it must hold no quote, backslash or control
    // character.
    out.append(key);
    out.append("\": ");
}

// With no line read, the line object holds no date of the log, so its fields are not even looked
// at and null is written.
void AppendLogLineDate(std::string& out, bool anyLine, const CLogLine& line) {
    AppendJsonDate(out, anyLine ? IsoDate(line.GetYear(), line.GetMonth(), line.GetDay())
                                : std::nullopt);
}

} // namespace

// Runs in three stages: the head of the chosen form, one pass that takes the sites out of m_sites,
// and for JSON the closing summary. The sites are consumed, so a second call would find none of
// those already written.
bool CAnalyzerDlg::WriteStructuredReport() {
    CProgressScale scale;
    if (!OpenReportFile(scale))
        return false;

    CReportBuffer buffer(m_reportFile);
    // This reference stays good for the whole method, because the buffer empties its string after
    // a write and never replaces it.
    std::string& text = buffer.Text();
    // The order is worked out once and used for every site. The elements are indexes into
    // m_dayTable, not dates, and serve both to find a site's day and to get its date.
    const std::vector<std::uint32_t> days = m_dayTable.InDateOrder();
    switch (m_reportFormat) {
    case ReportFormat::Csv:
        // The columns named here must keep the order in which the rows are put together in the
        // site loop below; nothing else ties the two.
        text.append(
            "site,kb_downloaded,kb_uploaded,mb_downloaded,mb_uploaded,mb_transferred,visitors,"
            "anonymous\r\n");
        break;
    case ReportFormat::CsvFiles:
        text.append("site,file,count\r\n");
        break;
    case ReportFormat::CsvDays:
        text.append("site,date,kb_downloaded,kb_uploaded,downloads,uploads,visitors,anonymous\r\n");
        break;
    case ReportFormat::Json: {
        text.push_back('{');
        AppendKey(text, 1, "logs", true);
        text.push_back('[');
        bool first = true;
        // A run given a single log may have only m_logPath, so that path becomes a list of one and
        // "logs" is an array in either case. The temporary vector lives until the loop ends.
        for (const std::string& path :
             m_logPaths.empty() ? std::vector<std::string>{m_logPath} : m_logPaths) {
            text.append(first ? "" : ",");
            first = false;
            AppendIndent(text, 2);
            AppendJsonText(text, path);
        }
        AppendIndent(text, 1);
        text.push_back(']');
        const bool anyLine = m_summary.linesRead > 0;
        AppendKey(text, 1, "first_date");
        AppendLogLineDate(text, anyLine, m_firstLine);
        AppendKey(text, 1, "last_date");
        AppendLogLineDate(text, anyLine, m_lastLine);
        AppendKey(text, 1, "date_window");
        // The key is written either way: null means that no window was set, an object gives its
        // two ends. An end that cannot be represented is null inside that object.
        if (m_settings.noDateFilter) {
            text.append("null");
        } else {
            text.push_back('{');
            AppendKey(text, 2, "from", true);
            AppendJsonDate(text, IsoDate(m_fromYear, m_fromMonth, m_fromDay));
            AppendKey(text, 2, "to");
            AppendJsonDate(text, IsoDate(m_toYear, m_toMonth, m_toDay));
            AppendIndent(text, 1);
            text.push_back('}');
        }
        AppendKey(text, 1, "site_filter");
        // Null sets a run over all sites apart from one whose filter text is empty, which gives
        // "".
        if (m_settings.allSites)
            text.append("null");
        else
            AppendJsonText(text, m_settings.siteText);
        std::string written;
        // The text carries no zone offset, so a reader cannot tell from it which zone the time is
        // in.
        CTime::FromTimeT(m_clock()).Format(written, "%Y-%m-%dT%H:%M:%S");
        AppendKey(text, 1, "written");
        AppendJsonString(text, written);
        AppendKey(text, 1, "sites");
        text.push_back('[');
        break;
    }
    case ReportFormat::Text:
    case ReportFormat::Html:
        break;
    }

    bool anySite = false;
    // A failed write or a request to stop ends the loop before the next site is taken, and the
    // sites that remain stay in m_sites. Counting from 1 makes the first step come after a full
    // group: with a divisor of 3 the bar moves at sites 3, 6 and 9.
    for (std::uint64_t written = 1;
         buffer.IsOk() && !m_sites.IsEmpty() && !m_window.StopRequested(); ++written) {
        if (written % scale.GetDivisor() == 0)
            m_window.StepProgress();
        // The list gives up the site here and it is freed at the end of this pass, so memory
        // shrinks as the report grows.
        const std::unique_ptr<CSiteStats> site = m_sites.RemoveHead();
        // Kept unrounded for the sum and the JSON; 1536 kilobytes give 1.5 megabytes. Only the CSV
        // form cuts them to two decimals.
        const double downloaded = site->m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site->m_kbUploaded * kMegabytesPerKilobyte;
        switch (m_reportFormat) {
        case ReportFormat::Json: {
            // anySite is still false on the first pass, so the comma comes before every site but
            // the first.
            text.append(anySite ? "," : "");
            AppendIndent(text, 2);
            text.push_back('{');
            AppendKey(text, 3, "address", true);
            AppendJsonText(text, site->m_address);
            AppendKey(text, 3, "kb_downloaded");
            AppendJsonNumber(text, site->m_kbDownloaded);
            AppendKey(text, 3, "kb_uploaded");
            AppendJsonNumber(text, site->m_kbUploaded);
            AppendKey(text, 3, "kb_transferred");
            AppendJsonNumber(text, site->m_kbDownloaded + site->m_kbUploaded);
            AppendKey(text, 3, "mb_downloaded");
            AppendJsonNumber(text, downloaded);
            AppendKey(text, 3, "mb_uploaded");
            AppendJsonNumber(text, uploaded);
            AppendKey(text, 3, "mb_transferred");
            AppendJsonNumber(text, downloaded + uploaded);
            AppendKey(text, 3, "visitors");
            AppendUnsigned(text, site->m_visitors);
            AppendKey(text, 3, "anonymous");
            AppendUnsigned(text, site->m_anonymous);
            // Without saved names the "files" key is left out altogether, while an empty array
            // means that names were kept and the site has none.
            if (m_settings.saveNames) {
                AppendKey(text, 3, "files");
                text.push_back('[');
                bool firstFile = true;
                // Takes the tallies out of the site, so they can be listed only once. The list
                // returned stays alive until the loop ends.
                for (const auto& tally : site->m_files.RemoveAll()) {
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
                    // One site can have a great many files, so the buffer is given the chance to
                    // write after each, not only after the site.
                    buffer.Flow();
                }
                // The closing bracket gets its own line only after at least one element, which
                // leaves an empty list as [].
                if (!firstFile)
                    AppendIndent(text, 3);
                text.push_back(']');
            }
            AppendKey(text, 3, "days");
            text.push_back('[');
            bool firstDay = true;
            // Going through the table's order, and not through the site's own days, is what sorts
            // the output by date. A day on which the site has no figures is skipped, so gaps are
            // not filled with zeros.
            for (const std::uint32_t index : days) {
                const CDayStats* day = site->m_days.Find(index);
                if (!day)
                    continue;
                text.append(firstDay ? "" : ",");
                firstDay = false;
                AppendIndent(text, 4);
                text.push_back('{');
                AppendKey(text, 5, "date", true);
                // The unknown day is listed like the others, with null as its date, so its
                // transfers are not lost from the list.
                AppendJsonDate(text, IsoDay(m_dayTable.GetDay(index)));
                AppendKey(text, 5, "kb_downloaded");
                AppendJsonNumber(text, day->m_kbDownloaded);
                AppendKey(text, 5, "kb_uploaded");
                AppendJsonNumber(text, day->m_kbUploaded);
                AppendKey(text, 5, "downloads");
                AppendUnsigned(text, day->m_downloads);
                AppendKey(text, 5, "uploads");
                AppendUnsigned(text, day->m_uploads);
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
            AppendIndent(text, 2);
            text.push_back('}');
            break;
        }
        // The kilobytes keep their full precision and the megabytes get two decimals. The total is
        // added up before that, so it can differ from the sum of the printed columns: 4 KB each
        // way is about 0.0039 MB twice, but 0.0078 MB together.
        case ReportFormat::Csv:
            AppendCsvText(text, site->m_address);
            text.push_back(',');
            AppendShortest(text, site->m_kbDownloaded);
            text.push_back(',');
            AppendShortest(text, site->m_kbUploaded);
            text.push_back(',');
            AppendFixed2(text, downloaded);
            text.push_back(',');
            AppendFixed2(text, uploaded);
            text.push_back(',');
            AppendFixed2(text, downloaded + uploaded);
            text.push_back(',');
            AppendUnsigned(text, site->m_visitors);
            text.push_back(',');
            AppendUnsigned(text, site->m_anonymous);
            text.append("\r\n");
            break;
        case ReportFormat::CsvFiles:
            // The address is repeated on each row so that a row can be read alone. A site without
            // tallies leaves no row at all.
            for (const auto& tally : site->m_files.RemoveAll()) {
                AppendCsvText(text, site->m_address);
                text.push_back(',');
                AppendCsvText(text, tally->m_name);
                text.push_back(',');
                AppendUnsigned(text, tally->m_count);
                text.append("\r\n");
                buffer.Flow();
            }
            break;
        case ReportFormat::CsvDays:
            for (const std::uint32_t index : days) {
                const CDayStats* day = site->m_days.Find(index);
                if (!day)
                    continue;
                AppendCsvText(text, site->m_address);
                text.push_back(',');
                // The unknown day has an empty date.
                text.append(IsoDay(m_dayTable.GetDay(index)).value_or(""));
                text.push_back(',');
                AppendShortest(text, day->m_kbDownloaded);
                text.push_back(',');
                AppendShortest(text, day->m_kbUploaded);
                // The order of this list is the order of the last four columns of the header.
                for (const std::uint32_t count :
                     {day->m_downloads, day->m_uploads, day->m_visitors, day->m_anonymous}) {
                    text.push_back(',');
                    AppendUnsigned(text, count);
                }
                text.append("\r\n");
            }
            break;
        case ReportFormat::Text:
        case ReportFormat::Html:
            break;
        }
        // Set after the row or object is complete, since the JSON case reads it to decide on the
        // comma.
        anySite = true;
        buffer.Flow();
    }

    // Also reached when the loop ended early, so the brackets opened in the head are closed
    // whatever stopped it.
    if (m_reportFormat == ReportFormat::Json) {
        if (anySite)
            AppendIndent(text, 1);
        text.push_back(']');
        AppendKey(text, 1, "summary");
        text.push_back('{');
        bool first = true;
        // The figures describe the whole run, not only the sites that were written.
        for (const CSummaryFigure& figure : SummaryFigures(m_summary)) {
            AppendKey(text, 2, figure.key, first);
            first = false;
            AppendUnsigned(text, figure.value);
        }
        // Only where it happened, so that the reports of other logs stay as
        // they were.
        if (m_summary.linesCut > 0) {
            AppendKey(text, 2, "lines_cut");
            AppendUnsigned(text, m_summary.linesCut);
        }
        AppendIndent(text, 1);
        // The first brace closes the summary, the second the whole document.
        text.append("}\n}\n");
    }
    // Finish must come first: it writes what is left below a full block and tells whether any
    // write failed, and closing depends on that answer.
    return CloseReportFile(buffer.Finish());
}

} // namespace orvelle
