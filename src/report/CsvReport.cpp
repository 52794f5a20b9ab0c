// The report as CSV, in four forms: a row per site, a row per downloaded
// file of a site, a row per day of a site, a row per hour of a site. Rows are written as the sites
// are taken out, in blocks, never held whole in memory.
#include "platform/Text.h"
#include "report/ReportParts.h"

#include <cstdint>
#include <initializer_list>

namespace orvelle::report {

namespace {

// One class serves all four forms. The format taken at construction picks the heading in WriteHead
// and the row writer in WriteSite, so the two switches must name the same formats and agree on the
// columns. A format that neither names is written as a row per site.
class CCsvReport final : public CReportWriter {
public:
    // The ranks are worked out from m_form, so m_form must stay declared before m_ranks: members
    // are initialised in the order of their declaration. The other three forms don't read the
    // ranks and leave them empty.
    explicit CCsvReport(const CReportInput& input)
        : CReportWriter(input), m_form(input.settings.format),
          m_eol(input.settings.lineFeeds ? "\n" : "\r\n"),
          m_ranks(m_form == ReportFormat::CsvDays ? input.stats.m_dayTable.DateRanks()
                                                  : std::vector<std::uint32_t>()) {}

    // Each heading repeats by hand the order of the cells in its row writer. A new column goes at
    // the end of both, so that programs that read by position keep finding the old ones.
    void WriteHead(CReportBuffer& out) override {
        switch (m_form) {
        case ReportFormat::CsvFiles:
            out.Text().append("site,file,count").append(m_eol);
            break;
        case ReportFormat::CsvDays:
            out.Text()
                .append("site,date,kb_downloaded,kb_uploaded,downloads,uploads,visitors,anonymous,"
                        "bytes_downloaded,bytes_uploaded")
                .append(m_eol);
            break;
        case ReportFormat::CsvHours:
            out.Text()
                .append("site,weekday,hour,kb_downloaded,kb_uploaded,downloads,uploads,connections,"
                        "bytes_downloaded,bytes_uploaded")
                .append(m_eol);
            break;
        default:
            out.Text()
                .append("site,kb_downloaded,kb_uploaded,mb_downloaded,mb_uploaded,"
                        "mb_transferred,visitors,anonymous,bytes_downloaded,bytes_uploaded,"
                        "bytes_transferred")
                .append(m_eol);
            break;
        }
    }

    // The site's number is left unnamed because no CSV form shows it. Files get the buffer itself,
    // since they call Flow between rows; the other forms need just its text.
    void WriteSite(CReportBuffer& out, CSiteStats& site, std::uint64_t) override {
        switch (m_form) {
        case ReportFormat::CsvFiles:
            WriteFiles(out, site);
            break;
        case ReportFormat::CsvDays:
            WriteDays(out.Text(), site);
            break;
        case ReportFormat::CsvHours:
            WriteHours(out.Text(), site);
            break;
        default:
            WriteTotals(out.Text(), site);
            break;
        }
    }

    void WriteTail(CReportBuffer&) override {}

private:
    // The bytes of kilobytes, each after a comma, empty where there is no
    // whole number; last in a row, so that readers by position keep theirs.
    static void AppendByteCells(std::string& text, std::initializer_list<double> kilobytes) {
        // A comma comes before each value, so a caller adds none after its last cell and needs
        // just the line end afterwards. Two values after "7" give "7,a,b".
        for (const double kb : kilobytes) {
            text.push_back(',');
            AppendBytes(text, kb, "");
        }
    }

    void WriteTotals(std::string& text, const CSiteStats& site) const {
        const double downloaded = site.m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site.m_kbUploaded * kMegabytesPerKilobyte;
        AppendCsvText(text, site.m_address);
        text.push_back(',');
        AppendShortest(text, site.m_kbDownloaded);
        text.push_back(',');
        AppendShortest(text, site.m_kbUploaded);
        text.push_back(',');
        AppendFixed2(text, downloaded);
        text.push_back(',');
        AppendFixed2(text, uploaded);
        text.push_back(',');
        // The sum is rounded once, after the addition, so it can differ from the two cells before
        // it: 0.004 and 0.004 show as 0.00 and 0.00, their sum 0.008 as 0.01.
        AppendFixed2(text, downloaded + uploaded);
        text.push_back(',');
        AppendUnsigned(text, site.m_visitors);
        text.push_back(',');
        AppendUnsigned(text, site.m_anonymous);
        AppendByteCells(text, {site.m_kbDownloaded, site.m_kbUploaded,
                               site.m_kbDownloaded + site.m_kbUploaded});
        text.append(m_eol);
    }

    void WriteFiles(CReportBuffer& out, CSiteStats& site) const {
        std::string& text = out.Text();
        // RemoveAll takes the tallies out of the site, which is why the site isn't const here and
        // why its files can be written just once. A site without files gets no row at all.
        for (const auto& tally : site.m_files.RemoveAll()) {
            AppendCsvText(text, site.m_address);
            text.push_back(',');
            AppendCsvText(text, tally->m_name);
            text.push_back(',');
            AppendUnsigned(text, tally->m_count);
            text.append(m_eol);
            // The list of one site can be very long, so the text may flow after each whole row and
            // not just at the end of the site. The reference `text` is used again afterwards, so
            // Text() has to stay the same string across the call.
            out.Flow();
        }
    }

    void WriteDays(std::string& text, const CSiteStats& site) const {
        const CDayTable& dayTable = m_in.stats.m_dayTable;
        // This order rests on m_ranks, which the constructor fills for this form alone. A call
        // under another form would have no ranks to sort by.
        for (const CSiteDays::CEntry* entry : InDateOrder(site.m_days, m_ranks)) {
            const CDayStats* day = &entry->figures;
            const std::uint32_t index = entry->index;
            AppendCsvText(text, site.m_address);
            text.push_back(',');
            // The unknown day has an empty date.
            text.append(IsoDay(dayTable.GetDay(index)).value_or(""));
            text.push_back(',');
            AppendShortest(text, day->m_kbDownloaded);
            text.push_back(',');
            AppendShortest(text, day->m_kbUploaded);
            for (const std::uint32_t count :
                 {day->m_downloads, day->m_uploads, day->m_visitors, day->m_anonymous}) {
                text.push_back(',');
                AppendUnsigned(text, count);
            }
            AppendByteCells(text, {day->m_kbDownloaded, day->m_kbUploaded});
            text.append(m_eol);
        }
    }

    // The hours that have figures: of all days ("all"), then of each
    // weekday.
    void WriteHours(std::string& text, const CSiteStats& site) const {
        const CSiteHours& hours = HoursOf(site);
        // An hour without figures gives no row, so readers can't count on a fixed number of rows
        // per site. The "all" rows and the weekday rows tell of the same traffic: a sum takes one
        // kind or the other, not both.
        const auto row = [&](std::string_view weekday, int hour, const CHourStats& f) {
            if (f.IsEmpty())
                return;
            AppendCsvText(text, site.m_address);
            text.push_back(',');
            text.append(weekday);
            text.push_back(',');
            AppendUnsigned(text, static_cast<std::uint64_t>(hour));
            text.push_back(',');
            AppendShortest(text, f.m_kbDownloaded);
            text.push_back(',');
            AppendShortest(text, f.m_kbUploaded);
            for (const std::uint32_t count : {f.m_downloads, f.m_uploads, f.m_connections}) {
                text.push_back(',');
                AppendUnsigned(text, count);
            }
            AppendByteCells(text, {f.m_kbDownloaded, f.m_kbUploaded});
            text.append(m_eol);
        };
        for (int h = 0; h < CSiteHours::kHours; ++h)
            row("all", h, hours.m_byHour[static_cast<std::size_t>(h)]);
        // The weekday is the outer loop, so a site's rows run through the hours of one weekday
        // before the next begins. The names and m_byWeekday are read with the same index and must
        // keep the same order.
        for (std::size_t w = 0; w < kWeekdayNames.size(); ++w)
            for (int h = 0; h < CSiteHours::kHours; ++h)
                row(kWeekdayNames[w], h, hours.m_byWeekday[w][static_cast<std::size_t>(h)]);
    }

    const ReportFormat m_form;
    // A view suffices, since both choices are string literals, which last as long as the program.
    const std::string_view m_eol;             // CR LF, or LF alone
    const std::vector<std::uint32_t> m_ranks; // of the days in date order, for the days
};

} // namespace

// The class is local to this source, so the rest of the program gets the writer here, through its
// base class, and owns it.
std::unique_ptr<CReportWriter> MakeCsvReport(const CReportInput& input) {
    return std::make_unique<CCsvReport>(input);
}

} // namespace orvelle::report
