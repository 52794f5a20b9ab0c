// The saved state of a run, from which a later run goes on as though it had
// read everything at once: the logs read and how far, the settings, and every
// figure of the report (docs/state.md describes the file).
#pragma once

#include "stats/Accumulator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvelle {

// What a state holds of one log file: which file it was, known by its text,
// and how far it was read.
struct CLogMark {
    std::string path;
    std::uint64_t volume = 0; // the file's device and inode, for the reader's eye
    std::uint64_t index = 0;
    std::uint64_t point = 0; // text bytes read
    // Hashes of the first text bytes and of those just before the point.
    std::uint64_t headLength = 0;
    std::uint64_t headHash = 0;
    std::uint64_t tailLength = 0;
    std::uint64_t tailHash = 0;
    friend bool operator==(const CLogMark&, const CLogMark&) = default;
};

// The settings that decide what a run counts; a state goes on only with the
// same ones.
struct CStateSettings {
    bool allSites = true;
    std::string site;
    bool saveNames = false;
    bool timeFigures = false; // the figures by the time of day were counted
    bool noDateFilter = true;
    std::array<int, 3> from{}; // year, month, day
    std::array<int, 3> to{};
    friend bool operator==(const CStateSettings&, const CStateSettings&) = default;
    // Whether a run with `b` may go on from a state of `a` or merge with it:
    // the filters agree (the figures by the time of day may differ).
    friend bool SameFilters(CStateSettings a, CStateSettings b) {
        a.timeFigures = b.timeFigures = false;
        return a == b;
    }
    // The settings in words, for messages.
    std::string Describe() const;
};

// The first and last line of the log that the report names.
struct CStateLines {
    std::optional<std::string> first;
    std::optional<std::string> last;
};

// A state file as read.
class CRunState {
public:
    // The version of the format that this program writes, and the newest it reads.
    static constexpr int kVersion = 1;

    CRunState();
    ~CRunState();
    CRunState(CRunState&&) noexcept;
    CRunState& operator=(CRunState&&) noexcept;

    // Reads and checks the state in `bytes`; false with the reason when it is
    // damaged, cut short, of another program or of a newer version.
    bool Decode(const std::vector<std::uint8_t>& bytes, std::string& error);
    // The same from the file at `path`.
    bool Load(const std::string& path, std::string& error);

    const CStateSettings& GetSettings() const noexcept { return m_settings; }
    const std::vector<CLogMark>& GetLogs() const noexcept { return m_logs; }
    const CStateLines& GetLines() const noexcept { return m_lines; }
    // Puts the figures into `stats`, which has just started and counted
    // nothing.
    void Restore(CAccumulator& stats) const;
    // Adds the figures to those of `stats`, as the report of several logs
    // counted apart: a site met before takes this one's totals, names and
    // days; the other sites follow in their order; the summaries are summed.
    // The open connections of a state are its log's own and stay out.
    void MergeInto(CAccumulator& stats) const;

private:
    struct CFigures;
    CStateSettings m_settings;
    std::vector<CLogMark> m_logs;
    CStateLines m_lines;
    std::unique_ptr<CFigures> m_figures;
};

// The state of a run that counted into `stats`.
std::vector<std::uint8_t> EncodeState(const CStateSettings& settings,
                                      const std::vector<CLogMark>& logs, const CStateLines& lines,
                                      const CAccumulator& stats);

// Writes `bytes` to `path`, which takes the place of the old file only once
// all is written; false with the reason otherwise.
bool SaveStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::error_code& error);

// What a run that goes on from a state reads of the logs given.
struct CLogPlan {
    std::vector<std::string> read; // the logs from the first with new text on
    std::uint64_t start = 0;       // where the first of them goes on
    std::uint64_t lastLength = 0;  // where the last one's last whole line ends
    // The rest of the last log after that: a line the server is still
    // writing, counted by this run's report, read again by the next.
    std::string heldBack;
    bool heldBackCut = false; // longer than the longest line kept
    // The marks of all logs given, as the state keeps them after the run.
    std::vector<CLogMark> marks;
};

// Which of `paths` and how much of them are new since the logs in `saved`:
// a log is one of them when its text begins with the same bytes and has the
// same bytes before the point reached, whatever its name or compression.
// False with the reason when the logs cannot be read so.
bool PlanLogs(const std::vector<std::string>& paths, const std::vector<CLogMark>& saved,
              CLogPlan& plan, std::string& error);

} // namespace orvelle
