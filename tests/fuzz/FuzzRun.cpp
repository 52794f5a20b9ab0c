// A whole analysis run on any log, with settings taken from the first bytes
// of the input, against a plain model of the run: the model reads the bytes
// with the line-end rule, follows the connections and builds the report text
// that the run must write, byte for byte.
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
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvelle::fuzz {

namespace {

constexpr std::time_t kNow = 1797858309; // 21 December 2026, 13:05:09 UTC
const std::string kNotice = "Per-site traffic of an FTP server log";
const std::string kFieldsMessage =
    "One or more DATE fields are invalid\r\n (01/01/1980<Date<31/12/2037)";

enum class Action { None, Stop, Grow, Shrink };

struct CSettings {
    bool allSites, saveNames, noDateFilter;
    Action action;
    int actionAt;
    std::string fields[6]; // From month, day, year, To month, day, year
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

// The log read with the line-end rule, up to its length.
class CModelReader {
public:
    explicit CModelReader(const std::string& bytes) : m_bytes(bytes) {}
    bool AtEnd() const { return m_position >= m_bytes.size(); }
    std::string ReadLine() {
        if (AtEnd())
            return {};
        const std::size_t end = m_bytes.find_first_of("\r\n", m_position);
        const std::size_t stop = end == std::string::npos ? m_bytes.size() : end;
        std::string line = m_bytes.substr(m_position, stop - m_position);
        m_position = stop == m_bytes.size() ? stop : stop + 1;
        if (end != std::string::npos && m_bytes[end] == '\r' && m_position < m_bytes.size() &&
            m_bytes[m_position] == '\n')
            ++m_position;
        return line;
    }
    std::size_t m_position = 0;

private:
    const std::string& m_bytes;
};

struct CModelSite {
    std::string address;
    double kbDown = 0.0, kbUp = 0.0;
    std::uint32_t visitors = 0, anonymous = 0;
    std::map<std::string, std::uint32_t> files; // byte order
};

struct CModelRun {
    std::string message; // of a refused date; empty otherwise
    int fields[6] = {};  // the date window after the check
    int linesRead = 0;
    CLogLine first, last;
    std::vector<CModelSite> sites; // oldest first
};

// Checks the date fields as the dialog does; To left empty stands for today.
std::string CheckDates(const CSettings& s, int (&v)[6]) {
    for (int i = 0; i < 6; ++i)
        v[i] = AtoI(s.fields[i]);
    const auto in = [](int value, int low, int high) { return value >= low && value <= high; };
    const bool fromValid = in(v[2], 1980, 2037) && in(v[0], 1, 12) && in(v[1], 1, 31);
    if (v[3] == 0 && v[4] == 0 && v[5] == 0) {
        if (!fromValid)
            return kFieldsMessage;
        const CTime today = CTime::FromTimeT(kNow);
        v[3] = today.GetMonth();
        v[4] = today.GetDay();
        v[5] = static_cast<int>(today.GetYear());
    } else if (!fromValid || !in(v[5], 1980, 2037) || !in(v[3], 1, 12) || !in(v[4], 1, 31)) {
        return kFieldsMessage;
    }
    if (!(CTime::FromDate(v[2], v[0], v[1]) < CTime::FromDate(v[5], v[3], v[4])))
        return "Invalid date range";
    return {};
}

CModelRun Model(const std::string& log, const CSettings& s, const std::string& site) {
    CModelRun run;
    if (!s.noDateFilter) {
        run.message = CheckDates(s, run.fields);
        if (!run.message.empty())
            return run;
    }
    const auto from = CTime::FromDate(run.fields[2], run.fields[0], run.fields[1]);
    const auto to = CTime::FromDate(run.fields[5], run.fields[3], run.fields[4]);
    const auto inWindow = [&](const CLogLine& line) {
        if (s.noDateFilter)
            return true;
        const auto point = CTime::FromDate(line.GetYear(), line.GetMonth(), line.GetDay());
        return point && *point >= *from && *point <= *to;
    };
    const auto analysed = [&](std::string_view address) { return s.allSites || site == address; };

    std::map<std::int32_t, std::string> open;
    std::map<std::string, std::size_t> siteIndex;
    CModelReader reader(log);
    while (!reader.AtEnd()) {
        const CLogLine line(reader.ReadLine());
        ++run.linesRead;
        if (run.linesRead == 1)
            run.first = line;
        run.last = line;
        if (s.action == Action::Stop && run.linesRead == s.actionAt)
            break;
        if (!inWindow(line))
            continue;
        const std::string_view tag = line.GetTag();
        if (tag == "[5]") {
            const std::string address(line.GetLocalAddress());
            if (!address.empty()) {
                if (!analysed(address))
                    continue;
                const std::int32_t number = line.GetConnectionNumber().value_or(0);
                if (open.count(number))
                    continue;
                open[number] = address;
                const std::size_t back = reader.m_position;
                const CLogLine next(reader.ReadLine());
                if (!siteIndex.count(address)) {
                    siteIndex[address] = run.sites.size();
                    run.sites.emplace_back().address = address;
                }
                CModelSite& target = run.sites[siteIndex[address]];
                switch (next.GetLoginKind()) {
                case LoginKind::User:
                    ++target.visitors;
                    break;
                case LoginKind::Closing:
                    reader.m_position = back;
                    [[fallthrough]];
                case LoginKind::Anonymous:
                    ++target.anonymous;
                    break;
                }
            } else if (line.IsClosingConnection()) {
                if (const auto number = line.GetConnectionNumber())
                    open.erase(*number);
            }
            continue;
        }
        const bool sent = tag == "[3]" && line.IsSentFile();
        if (!sent && !(tag == "[4]" && line.IsReceivedFile()))
            continue;
        const auto number = line.GetConnectionNumber();
        if (!number || !open.count(*number) || !analysed(open[*number]))
            continue;
        CModelSite& target = run.sites[siteIndex.at(open[*number])];
        if (sent) {
            target.kbDown += line.GetTransferSize();
            if (s.saveNames)
                ++target.files[std::string(line.GetSentFileName())];
        } else {
            target.kbUp += line.GetTransferSize();
        }
    }
    return run;
}

void AppendDate(std::string& out, int year, int month, int day, std::string_view format) {
    if (const auto point = CTime::FromDate(year, month, day))
        point->Format(out, format);
}

std::string ModelReport(const CModelRun& run, const CSettings& s, const std::string& logPath) {
    const std::string rule(50, '_');
    std::string out =
        rule + "\r\n\t\t\tORVELLE : Log File \r\n\t\t" + kNotice + "\r\n" + rule + "\r\n";
    CTime::FromTimeT(kNow).Format(out, "Date : %A, %B, %d, %Y.  Time : %X\r\n\r\n");
    out += "FTP Log File : " + logPath + "\r\n";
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
            if (text.size() < 90)
                text.append(90 - text.size(), '.');
            out += text + std::to_string(count) + " time(s)\r\n";
        }
    }
    return out;
}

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
    CModelReader reader(log);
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

// The JSON form of the report: valid UTF-8 JSON that holds the model's sites
// and numbers; a total that is not finite is null.
void CheckJson(const std::string& report, const CModelRun& run, const CSettings& s,
               const std::string& shown) {
    const auto json = nlohmann::json::parse(report, nullptr, false);
    FUZZ_CHECK(!json.is_discarded(), Printable(report) + " for " + shown);
    if (json.is_discarded())
        return;
    const auto same = [](const nlohmann::json& value, double expected) {
        return std::isfinite(expected) ? value.is_number() && value.get<double>() == expected
                                       : value.is_null();
    };
    FUZZ_CHECK(json["summary"]["lines_read"] == run.linesRead, shown);
    const auto& sites = json["sites"];
    FUZZ_CHECK(sites.is_array() && sites.size() == run.sites.size(), shown);
    if (!sites.is_array() || sites.size() != run.sites.size())
        return;
    for (std::size_t i = 0; i < run.sites.size(); ++i) {
        const CModelSite& site = run.sites[run.sites.size() - 1 - i];
        const auto& entry = sites[i];
        const std::string where = "site " + std::to_string(i) + " of " + shown;
        FUZZ_CHECK(entry["address"] == ToUtf8(site.address), where);
        FUZZ_CHECK(same(entry["kb_downloaded"], site.kbDown), where);
        FUZZ_CHECK(same(entry["kb_uploaded"], site.kbUp), where);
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
    const CSettings settings = ReadSettings(input);
    const std::string log = Padding(settings.padding) + std::string(input.Rest());
    const std::string logPath = ScratchPath("run.log");
    const std::string reportPath = ScratchPath("run.rpt");
    WriteBytes(logPath, log);
    std::filesystem::remove(reportPath);
    const std::string site = settings.allSites ? std::string() : ChooseSite(log, settings);
    const std::string shown = Printable(log.substr(Padding(settings.padding).size()));

    CMinimalWindow window(settings, site);
    CAnalyzerDlg dlg(window);
    dlg.m_logPath = logPath;
    dlg.m_reportPath = reportPath;
    dlg.m_clock = [] { return kNow; };
    dlg.m_notice = kNotice;
    if (settings.json)
        dlg.m_reportFormat = ReportFormat::Json;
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

    dlg.RunAnalysis();

    const bool looksCompressed = log.size() >= 2 && log[0] == '\x1f' && log[1] == '\x8b';
    const CModelRun model = Model(log, settings, site);
    const bool shrunk = settings.action == Action::Shrink && settings.actionAt <= model.linesRead &&
                        log.size() / 2 < log.size();
    const RunOutcome outcome = dlg.GetOutcome();
    const std::string outcomeText = std::to_string(static_cast<int>(outcome)) + " for " + shown;

    FUZZ_CHECK(dlg.m_sites.IsEmpty() && dlg.m_connections.IsEmpty(), shown);
    FUZZ_CHECK(!dlg.m_logFile.IsOpen(), shown);
    FUZZ_CHECK(!window.AnyDisabled(), shown);

    if (!model.message.empty()) {
        FUZZ_CHECK(outcome == RunOutcome::DatesRefused, outcomeText);
        FUZZ_CHECK(window.m_messages == std::vector<std::string>{model.message}, shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        return 0;
    }
    FUZZ_CHECK(window.m_status.empty(), shown);
    if (looksCompressed) {
        // Read as gzip data: its text is unknown here, only the end is checked.
        FUZZ_CHECK(outcome == RunOutcome::Completed || outcome == RunOutcome::CannotRead ||
                       outcome == RunOutcome::Stopped,
                   outcomeText);
        return 0;
    }
    if (settings.action == Action::Stop && settings.actionAt <= model.linesRead) {
        FUZZ_CHECK(outcome == RunOutcome::Stopped, outcomeText);
        FUZZ_CHECK(window.m_messages.empty(), shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        FUZZ_CHECK(dlg.m_lastLine.m_text == model.last.m_text, shown);
        return 0;
    }
    if (shrunk && outcome == RunOutcome::CannotRead) {
        FUZZ_CHECK(window.m_messages == std::vector<std::string>{"Cannot read : " + logPath},
                   shown);
        FUZZ_CHECK(!Exists(reportPath), shown);
        return 0;
    }
    FUZZ_CHECK(outcome == RunOutcome::Completed, outcomeText);
    FUZZ_CHECK(window.m_messages == std::vector<std::string>{"Parsing completed"}, shown);
    FUZZ_CHECK(dlg.m_firstLine.m_text == model.first.m_text, shown);
    FUZZ_CHECK(dlg.m_lastLine.m_text == model.last.m_text, shown);
    const std::string report = ReadBytes(reportPath);
    if (settings.json) {
        CheckJson(report, model, settings, shown);
        return 0;
    }
    const std::string expected = ModelReport(model, settings, logPath);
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
    return 0;
}

} // namespace orvelle::fuzz

ORVELLE_FUZZ_ENTRY(orvelle::fuzz::FuzzRun)
