// The plain-text report: a header, then a block per site, with its
// downloaded files when their names are kept. Each piece is handed to the
// report file as soon as it is made.
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

namespace orvelle::report {

namespace {

constexpr std::string_view kRule = "__________________________________________________\r\n";
constexpr std::string_view kSiteSeparator =
    "\r\n::::::::::::::::::::::::::::::::::::::::::::::::::\r\n";
// A file line's dots fill it to this width; the count follows.
constexpr std::size_t kFileLineWidth = 90;

// `format` applied to the local midnight of a date; nothing when the date
// cannot be represented.
void AppendDate(std::string& out, const CReportDate& date, std::string_view format) {
    if (const auto point = CTime::FromDate(date.year, date.month, date.day))
        point->Format(out, format);
}

void AppendDateOf(std::string& out, const CLogLine& line, std::string_view format) {
    AppendDate(out, {line.GetYear(), line.GetMonth(), line.GetDay()}, format);
}

void AppendMegabytes(std::string& out, std::string_view label, double megabytes) {
    out.append(label);
    AppendFixed2(out, megabytes);
    out.append(" MB\r\n");
}

class CTextReport final : public CReportWriter {
public:
    using CReportWriter::CReportWriter;

    void WriteHead(CReportBuffer& out) override {
        const CReportSettings& settings = m_in.settings;
        std::string& text = out.Text();
        text.append(kRule);
        text.append("\t\t\tORVELLE : Log File \r\n");
        text.append("\t\t").append(settings.notice).append("\r\n");
        text.append(kRule);
        CTime::FromTimeT(settings.written)
            .Format(text, "Date : %A, %B, %d, %Y.  Time : %X\r\n\r\n");
        text.append("FTP Log File : ").append(settings.logPath).append("\r\n");
        AppendDateOf(text, settings.firstLine, "Starts on : %A, %B, %d, %Y.\r\n");
        AppendDateOf(text, settings.lastLine, "Finishes on : %A, %B, %d, %Y.\r\n\r\n");
        if (settings.noDateFilter) {
            text.append("No date range.\r\n\r\n");
        } else {
            AppendDate(text, settings.from, "From : %A, %B, %d, %Y.\r\n");
            AppendDate(text, settings.to, "To : %A, %B, %d, %Y.\r\n");
        }
        out.WriteNow();
    }

    void WriteSite(CReportBuffer& out, CSiteStats& site, std::uint64_t) override {
        std::string& text = out.Text();
        const double downloaded = site.m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site.m_kbUploaded * kMegabytesPerKilobyte;
        text.append(kSiteSeparator);
        text.append("\r\n-------------  Site : ").append(site.m_address).append("\r\n");
        AppendMegabytes(text, "Total Mbytes downloaded : ", downloaded);
        AppendMegabytes(text, "Total Mbytes uploaded : ", uploaded);
        AppendMegabytes(text, "Total Mbytes transferred : ", downloaded + uploaded);
        text.append("Number of visitors : ");
        AppendUnsigned(text, site.m_visitors);
        text.append("\t(not anonymous)\r\n");
        text.append("Number of Anonymous : ");
        AppendUnsigned(text, site.m_anonymous);
        text.append("\r\n");
        out.WriteNow();
        if (out.IsOk() && m_in.stats.GetSettings().saveNames)
            WriteFileList(out, site);
    }

    void WriteTail(CReportBuffer&) override {}

private:
    // The file section of a site; empties its tallies.
    static void WriteFileList(CReportBuffer& out, CSiteStats& site) {
        std::string& text = out.Text();
        text.append(site.m_files.empty() ? std::string_view("NO file downloaded.\r\n")
                                         : std::string_view("Files downloaded :\r\n"));
        out.WriteNow();
        for (const auto& tally : site.m_files.RemoveAll()) {
            text.append("    ");
            text.append(tally->m_name);
            text.push_back(' ');
            if (text.size() < kFileLineWidth)
                text.append(kFileLineWidth - text.size(), '.');
            AppendUnsigned(text, tally->m_count);
            text.append(" time(s)\r\n");
            // The file hands its buffer to the system in blocks of 64 KiB.
            out.WriteNow();
        }
    }
};

} // namespace

std::unique_ptr<CReportWriter> MakeTextReport(const CReportInput& input) {
    return std::make_unique<CTextReport>(input);
}

} // namespace orvelle::report
