// What the forms of the report share: dates as ISO 8601 text, the figures of
// the run summary, a buffer that goes to the report file in large writes, and
// the writer of one form, which WriteReportForm drives through the sites.
#pragma once

#include "platform/File.h"
#include "report/Report.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::report {

constexpr double kMegabytesPerKilobyte = 1.0 / 1024.0;

// The version of the JSON and CSV forms' layout: 2 added it, the totals, the
// most downloaded files of all sites and the offset of the time of writing;
// 3 the byte counts beside the kilobytes.
constexpr int kFormatVersion = 3;

// The bytes of a figure in kilobytes: kilobytes times 1024 to the nearest
// whole number, a half rounded up; nothing when that is below 0, not a
// number, or 2^64 or more. Sizes of whole bytes give their sum exactly (up
// to 2^53 bytes), as the kilobytes hold it.
std::optional<std::uint64_t> WholeBytes(double kilobytes) noexcept;
// WholeBytes as digits, or `none` where there is no whole number.
void AppendBytes(std::string& out, double kilobytes, std::string_view none);

// A JSON string of UTF-8 text, quoted, its quotes, backslashes and control
// characters escaped.
void AppendJsonString(std::string& out, std::string_view utf8);

// A moment as local ISO 8601 time with its offset from UTC:
// "2027-01-02T15:04:05+01:00".
std::string IsoDateTime(std::time_t moment);

// The most downloaded files of all sites together: each site's tallies are
// offered as the site is written, and only the `size` first are kept, the
// most downloaded first, then by name in byte order, then by the site's place.
constexpr std::size_t kTopFilesOfAllSites = 25;
class CTopFiles {
public:
    struct CEntry {
        std::string site;
        std::string name;
        std::uint32_t count = 0;
        std::uint64_t number = 0; // of the site, from 1
    };
    explicit CTopFiles(std::size_t size) : m_size(size) {}
    void Offer(const CSiteStats& site, std::uint64_t number,
               const std::vector<std::unique_ptr<CFileTally>>& tallies);
    const std::vector<CEntry>& Entries() const noexcept { return m_entries; }

private:
    std::size_t m_size;
    std::vector<CEntry> m_entries;
};

// The hours of a site, none counted when it has no m_hours; and the weekdays'
// short names, Monday first.
const CSiteHours& HoursOf(const CSiteStats& site) noexcept;
constexpr std::array<std::string_view, CSiteHours::kWeekdays> kWeekdayNames = {
    "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// "hh:mm:ss" of seconds since midnight.
std::string TimeOfDayText(int seconds);

// "YYYY-MM-DD" of a date as the report builds it; nothing when it cannot be
// represented.
std::optional<std::string> IsoDate(int year, int month, int day);
// The same of a CDayTable day; nothing for kUnknownDay.
std::optional<std::string> IsoDay(std::int64_t day);

// One figure of the run summary: its JSON key, its label and its value.
struct CSummaryFigure {
    std::string_view key;
    std::string_view label;
    std::uint64_t value;
};
constexpr std::size_t kSummaryFigures = 12;
std::array<CSummaryFigure, kSummaryFigures> SummaryFigures(const CRunSummary& s);

// Text gathered for the report file and written in blocks of at least
// kBlockSize bytes, so that a report of any size needs little memory.
class CReportBuffer {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    explicit CReportBuffer(CFile& file) : m_file(file) {}

    std::string& Text() noexcept { return m_text; }
    // Writes the text gathered once it fills a block.
    void Flow() {
        if (m_text.size() >= kBlockSize)
            WriteAll();
    }
    // Writes the text gathered at once.
    void WriteNow() { WriteAll(); }
    // Writes the rest; false when any write failed.
    bool Finish() {
        WriteAll();
        return m_ok;
    }
    bool IsOk() const noexcept { return m_ok; }

private:
    void WriteAll() {
        if (m_text.empty())
            return;
        m_ok = m_ok && m_file.Write(m_text);
        m_text.clear();
    }

    CFile& m_file;
    std::string m_text;
    bool m_ok = true;
};

// What a writer reads: the statistics, whose sites are taken out as they are
// written, and the report's settings.
struct CReportInput {
    CAccumulator& stats;
    const CReportSettings& settings;
};

// One form of the report. WriteReportForm calls WriteHead, then WriteSite for
// each site taken out (`number` counts them from 1) until the sites are
// written, a write failed or a stop was asked for, then WriteTail.
class CReportWriter {
public:
    explicit CReportWriter(const CReportInput& input) : m_in(input) {}
    virtual ~CReportWriter() = default;
    virtual void WriteHead(CReportBuffer& out) = 0;
    virtual void WriteSite(CReportBuffer& out, CSiteStats& site, std::uint64_t number) = 0;
    virtual void WriteTail(CReportBuffer& out) = 0;

protected:
    CReportInput m_in;
};

// The writers of the forms, each in a file of its own.
std::unique_ptr<CReportWriter> MakeTextReport(const CReportInput& input);
std::unique_ptr<CReportWriter> MakeJsonReport(const CReportInput& input);
std::unique_ptr<CReportWriter> MakeCsvReport(const CReportInput& input);
std::unique_ptr<CReportWriter> MakeHtmlReport(const CReportInput& input);

} // namespace orvelle::report
