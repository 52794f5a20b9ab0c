// The plain-text report: a header, then a block per site, with its
// downloaded files when their names are kept. Each piece is handed to the
// report file as soon as it is made.
#include "platform/Text.h"
#include "platform/Time.h"
#include "report/ReportParts.h"

namespace orvelle::report {

namespace {

constexpr std::string_view kRule = "__________________________________________________";
constexpr std::string_view kSiteRule = "::::::::::::::::::::::::::::::::::::::::::::::::::";
// A file line's dots fill it to this width; the count follows.
constexpr std::size_t kFileLineWidth = 90;

// `format` applied to the local midnight of a date, then the line end;
// nothing when the date cannot be represented.
void AppendDate(std::string& out, const CDate& date, std::string_view format,
                std::string_view eol) {
    if (const auto point = CTime::FromDate(date.year, date.month, date.day)) {
        point->Format(out, format);
        out.append(eol);
    }
}

void AppendDateOf(std::string& out, const CLogLine& line, std::string_view format,
                  std::string_view eol) {
    AppendDate(out, {line.GetYear(), line.GetMonth(), line.GetDay()}, format, eol);
}

void AppendMegabytes(std::string& out, std::string_view label, double megabytes,
                     std::string_view eol) {
    out.append(label);
    AppendFixed2(out, megabytes);
    out.append(" MB").append(eol);
}

class CTextReport final : public CReportWriter {
public:
    explicit CTextReport(const CReportInput& input)
        : CReportWriter(input), m_eol(input.settings.lineFeeds ? "\n" : "\r\n") {}

    void WriteHead(CReportBuffer& out) override {
        const CReportSettings& settings = m_in.settings;
        std::string& text = out.Text();
        text.append(kRule).append(m_eol);
        text.append("\t\t\tORVELLE : Log File ").append(m_eol);
        text.append("\t\t").append(settings.notice).append(m_eol);
        text.append(kRule).append(m_eol);
        CTime::FromTimeT(settings.written).Format(text, "Date : %A, %B, %d, %Y.  Time : %X");
        text.append(m_eol).append(m_eol);
        text.append("FTP Log File : ").append(settings.logPath).append(m_eol);
        AppendDateOf(text, settings.firstLine, "Starts on : %A, %B, %d, %Y.", m_eol);
        const std::size_t before = text.size();
        AppendDateOf(text, settings.lastLine, "Finishes on : %A, %B, %d, %Y.", m_eol);
        if (text.size() != before)
            text.append(m_eol);
        if (!settings.dates) {
            text.append("No date range.").append(m_eol).append(m_eol);
        } else {
            AppendDate(text, settings.dates->from, "From : %A, %B, %d, %Y.", m_eol);
            AppendDate(text, settings.dates->to, "To : %A, %B, %d, %Y.", m_eol);
        }
        out.WriteNow();
    }

    void WriteSite(CReportBuffer& out, CSiteStats& site, std::uint64_t) override {
        std::string& text = out.Text();
        const double downloaded = site.m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site.m_kbUploaded * kMegabytesPerKilobyte;
        text.append(m_eol).append(kSiteRule).append(m_eol);
        text.append(m_eol).append("-------------  Site : ").append(site.m_address).append(m_eol);
        AppendMegabytes(text, "Total Mbytes downloaded : ", downloaded, m_eol);
        AppendMegabytes(text, "Total Mbytes uploaded : ", uploaded, m_eol);
        AppendMegabytes(text, "Total Mbytes transferred : ", downloaded + uploaded, m_eol);
        text.append("Number of visitors : ");
        AppendUnsigned(text, site.m_visitors);
        text.append("\t(not anonymous)").append(m_eol);
        text.append("Number of Anonymous : ");
        AppendUnsigned(text, site.m_anonymous);
        text.append(m_eol);
        out.WriteNow();
        if (out.IsOk() && m_in.settings.counted.saveNames)
            WriteFileList(out, site);
    }

    void WriteTail(CReportBuffer&) override {}

private:
    // The file section of a site; empties its tallies.
    void WriteFileList(CReportBuffer& out, CSiteStats& site) const {
        std::string& text = out.Text();
        text.append(site.m_files.empty() ? std::string_view("NO file downloaded.")
                                         : std::string_view("Files downloaded :"));
        text.append(m_eol);
        out.WriteNow();
        for (const auto& tally : site.m_files.RemoveAll()) {
            text.append("    ");
            text.append(tally->m_name);
            text.push_back(' ');
            if (text.size() < kFileLineWidth)
                text.append(kFileLineWidth - text.size(), '.');
            AppendUnsigned(text, tally->m_count);
            text.append(" time(s)").append(m_eol);
            // The file hands its buffer to the system in blocks of 64 KiB.
            out.WriteNow();
        }
    }

    const std::string_view m_eol; // CR LF, or LF alone
};

} // namespace

std::unique_ptr<CReportWriter> MakeTextReport(const CReportInput& input) {
    return std::make_unique<CTextReport>(input);
}

} // namespace orvelle::report
