#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

namespace orvelle {

namespace {

constexpr std::string_view kRule = "__________________________________________________\r\n";
constexpr std::string_view kSiteSeparator =
    "\r\n::::::::::::::::::::::::::::::::::::::::::::::::::\r\n";
constexpr double kMegabytesPerKilobyte = 1.0 / 1024.0;
// A file line's dots fill it to this width; the count follows.
constexpr std::size_t kFileLineWidth = 90;

// `format` applied to the local midnight of a date; nothing when the date
// cannot be represented.
void AppendDate(std::string& out, int year, int month, int day, std::string_view format) {
    if (const auto point = CTime::FromDate(year, month, day))
        point->Format(out, format);
}

void AppendDateOf(std::string& out, const CLogLine& line, std::string_view format) {
    AppendDate(out, line.GetYear(), line.GetMonth(), line.GetDay(), format);
}

void AppendMegabytes(std::string& out, std::string_view label, double megabytes) {
    out.append(label);
    AppendFixed2(out, megabytes);
    out.append(" MB\r\n");
}

} // namespace

bool CSiteStats::WriteFileList(CFile& file) {
    bool ok = file.Write(m_files.empty() ? std::string_view("NO file downloaded.\r\n")
                                         : std::string_view("Files downloaded :\r\n"));
    std::string text;
    for (const auto& tally : m_files.RemoveAll()) {
        text.assign("    ");
        text.append(tally->m_name);
        text.push_back(' ');
        if (text.size() < kFileLineWidth)
            text.append(kFileLineWidth - text.size(), '.');
        AppendUnsigned(text, tally->m_count);
        text.append(" time(s)\r\n");
        // The file hands its buffer to the system in blocks of 64 KiB.
        ok = file.Write(text) && ok;
    }
    return ok;
}

bool CAnalyzerDlg::OpenReportFile(CProgressScale& scale) {
    const bool opened = m_reportToStandardOutput
                            ? m_reportFile.OpenStandard(CFile::modeWrite)
                            : m_reportFile.Open(m_reportPath, CFile::modeCreate | CFile::modeWrite |
                                                                  CFile::modeReplace);
    if (!opened) {
        m_window.ShowMessage("Cannot Create : " + m_reportPath);
        m_outcome = RunOutcome::CannotCreate;
        return false;
    }
    const std::size_t sites = m_sites.GetCount();
    scale = CProgressScale(sites);
    m_window.SetProgressRange(scale(sites));
    m_window.SetProgressStep(1);
    return true;
}

bool CAnalyzerDlg::CloseReportFile(bool written) {
    if (m_window.StopRequested()) {
        m_reportFile.Discard();
        m_outcome = RunOutcome::Stopped;
        return false;
    }
    if (written)
        written = m_reportFile.Close();
    else
        m_reportFile.Discard();
    if (!written) {
        m_window.ShowMessage("Cannot write : " + m_reportPath);
        m_outcome = RunOutcome::CannotWrite;
        return false;
    }
    m_outcome = RunOutcome::Completed;
    return true;
}

bool CAnalyzerDlg::WriteReport() {
    m_status = "Writing log file";
    PublishTexts();
    if (m_reportFormat == ReportFormat::Html)
        return WriteHtmlReport();
    if (m_reportFormat != ReportFormat::Text)
        return WriteStructuredReport();
    const bool saveNames = m_settings.saveNames;
    CProgressScale scale;
    if (!OpenReportFile(scale))
        return false;

    std::string text;
    text.append(kRule);
    text.append("\t\t\tORVELLE : Log File \r\n");
    text.append("\t\t").append(m_notice).append("\r\n");
    text.append(kRule);
    CTime::FromTimeT(m_clock()).Format(text, "Date : %A, %B, %d, %Y.  Time : %X\r\n\r\n");
    text.append("FTP Log File : ").append(m_logPath).append("\r\n");
    AppendDateOf(text, m_firstLine, "Starts on : %A, %B, %d, %Y.\r\n");
    AppendDateOf(text, m_lastLine, "Finishes on : %A, %B, %d, %Y.\r\n\r\n");
    if (m_settings.noDateFilter) {
        text.append("No date range.\r\n\r\n");
    } else {
        AppendDate(text, m_fromYear, m_fromMonth, m_fromDay, "From : %A, %B, %d, %Y.\r\n");
        AppendDate(text, m_toYear, m_toMonth, m_toDay, "To : %A, %B, %d, %Y.\r\n");
    }
    bool ok = m_reportFile.Write(text);

    for (std::uint64_t written = 1; ok && !m_sites.IsEmpty() && !m_window.StopRequested();
         ++written) {
        if (written % scale.GetDivisor() == 0)
            m_window.StepProgress();
        std::unique_ptr<CSiteStats> site = m_sites.RemoveHead();
        const double downloaded = site->m_kbDownloaded * kMegabytesPerKilobyte;
        const double uploaded = site->m_kbUploaded * kMegabytesPerKilobyte;
        text.assign(kSiteSeparator);
        text.append("\r\n-------------  Site : ").append(site->m_address).append("\r\n");
        AppendMegabytes(text, "Total Mbytes downloaded : ", downloaded);
        AppendMegabytes(text, "Total Mbytes uploaded : ", uploaded);
        AppendMegabytes(text, "Total Mbytes transferred : ", downloaded + uploaded);
        text.append("Number of visitors : ");
        AppendUnsigned(text, site->m_visitors);
        text.append("\t(not anonymous)\r\n");
        text.append("Number of Anonymous : ");
        AppendUnsigned(text, site->m_anonymous);
        text.append("\r\n");
        ok = m_reportFile.Write(text);
        if (ok && saveNames)
            ok = site->WriteFileList(m_reportFile);
    }
    return CloseReportFile(ok);
}

} // namespace orvelle
