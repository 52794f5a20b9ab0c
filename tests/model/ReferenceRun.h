// A plain reference of a whole analysis run: the log read by the reference
// line reader, the connections followed line by line, and the text report
// that the run must write, byte for byte. Written for clarity over speed.
#pragma once

#include "logline/LogLine.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvelle::model {

// The settings of a run as the window gives them.
struct CReferenceSettings {
    bool allSites = false, saveNames = false, noDateFilter = false;
    std::string fields[6]; // From month, day, year, To month, day, year
    std::string site;      // the site text, when not all sites
    int stopAtLine = 0;    // Stop pressed while this line is read; 0: never
    std::time_t now = 0;   // the clock of the run: an empty To is today
};

// Bytes added up as integers, transfer by transfer: exact while every size
// is a whole number of bytes and the sum stays below 2^53, as a double holds
// it; `whole` is false from the first size or sum that is not.
struct CReferenceBytes {
    std::uint64_t sum = 0;
    bool whole = true;
    void AddSize(double kilobytes); // one transfer's
    void Add(const CReferenceBytes& other);
};
// The bytes a report writes beside `kilobytes`, the same figure: the whole
// sum where there is one; else the kilobytes times 1024 to the nearest whole
// number, a half up, and none below 0 or from 2^64 on.
std::optional<std::uint64_t> ReferenceBytes(const CReferenceBytes& bytes, double kilobytes);
// Of two figures together (downloaded and uploaded).
std::optional<std::uint64_t> ReferenceBytes(const CReferenceBytes& a, const CReferenceBytes& b,
                                            double kilobytes);

// What a site did on one calendar day: a transfer counts on the date of its
// own line, a visitor on the date of its connection line.
struct CReferenceDay {
    std::string date; // YYYY-MM-DD; empty when the line's date cannot be represented
    double kbDown = 0.0, kbUp = 0.0;
    CReferenceBytes bytesDown, bytesUp;
    std::uint32_t downloads = 0, uploads = 0, visitors = 0, anonymous = 0;
};

// A day in date order: whether its date is unknown (those come last), then
// its number of days since 1 January 1970.
using CReferenceDayKey = std::pair<bool, std::int64_t>;

// What a site did in one hour of the day, over all days or on one weekday:
// a line counts in the hour of its time of day ("hh:mm:ss" 14 characters
// after the line's first "] "), on the weekday of its date.
struct CReferenceHour {
    double kbDown = 0.0, kbUp = 0.0;
    CReferenceBytes bytesDown, bytesUp;
    std::uint32_t downloads = 0, uploads = 0, connections = 0;
};
struct CReferenceHours {
    std::array<CReferenceHour, 24> byHour{};
    std::array<std::array<CReferenceHour, 24>, 7> byWeekday{}; // Monday first
};

// One transfer as its line tells it: the seconds are the whole number right
// after the "successfully (" that ends its file name, followed by " sec -"
// (-1 when the line has none); the date empty when it cannot be represented,
// the time "hh:mm:ss" or empty.
struct CReferenceTransfer {
    bool sent = true;
    double bytes = 0.0;
    std::int64_t seconds = -1;
    std::string name, date, time;
    std::uint64_t order = 0; // among all the run's transfers counted
};

// A site's sessions: a connection opened (accepted, in the date window) and
// closed by a closing line of its number that counts; its length the closing
// line's date and time less the connection line's, in seconds, untimed when
// either line has no time of day or no date that can be represented, or when
// it comes out negative. A connection still open at the end is no session.
// The peak is the most of the site's connections open at once, and the date
// and time of the connection line that first reached it.
struct CReferenceSessions {
    std::vector<std::int64_t> lengths; // of the timed sessions
    std::uint64_t untimed = 0, open = 0, peak = 0;
    std::string peakDate, peakTime; // empty when unknown
};

struct CReferenceSite {
    std::string address;
    double kbDown = 0.0, kbUp = 0.0;
    CReferenceBytes bytesDown, bytesUp;
    std::uint32_t visitors = 0, anonymous = 0;
    std::map<std::string, std::uint32_t> files;    // byte order
    std::map<std::string, std::uint32_t> uploaded; // the received files' names, with names saved
    std::map<CReferenceDayKey, CReferenceDay> days;
    CReferenceHours hours;
    std::vector<CReferenceTransfer> transfers; // in the order of the log
    CReferenceSessions sessions;
};

struct CReferenceRun {
    std::string message; // of a refused date; empty otherwise
    int fields[6] = {};  // the date window after the check
    int linesRead = 0;
    CLogLine first, last;
    std::vector<CReferenceSite> sites; // oldest first
};

CReferenceRun ReferenceRun(const std::string& log, const CReferenceSettings& settings);

// All sites of a completed run together.
struct CReferenceTotals {
    std::size_t sites = 0;
    double kbDown = 0.0, kbUp = 0.0;
    CReferenceBytes bytesDown, bytesUp;
    std::uint64_t visitors = 0, anonymous = 0;
};
CReferenceTotals ReferenceTotals(const CReferenceRun& run);
// The hours of all sites together, each added in report order.
CReferenceHours ReferenceTotalHours(const CReferenceRun& run);

// The `size` most downloaded files of all sites: most downloads first, then
// names in byte order, then sites in report order (the newest first).
struct CReferenceTopFile {
    std::string site, name;
    std::uint32_t count = 0;
};
std::vector<CReferenceTopFile> ReferenceTopFiles(const CReferenceRun& run, std::size_t size);

// The csv-days report of a completed run: a row per site and day.
std::string ReferenceDaysCsv(const CReferenceRun& run);

// What a list of transfers tells: counts, seconds, rates (bytes per second of
// those of a second or more, whose size is a number), and the ten largest
// (by bytes, then the earlier) and slowest (by seconds, then the earlier).
struct CReferenceTransferFigures {
    std::uint64_t downloads = 0, uploads = 0, timed = 0, untimed = 0, seconds = 0;
    double timedBytes = 0.0;
    bool anySeconds = false, anyRate = false;
    double medianSeconds = 0.0, medianRate = 0.0;
    std::vector<CReferenceTransfer> largest, slowest;
    std::vector<std::string> largestSites, slowestSites; // of all sites: each one's site
};
CReferenceTransferFigures ReferenceTransferFigures(const CReferenceSite& site);
// The same of all sites (their medians unset), each site's transfers in report order.
CReferenceTransferFigures ReferenceAllTransfers(const CReferenceRun& run);

// What a site's sessions tell: the timed and untimed ones, those still open,
// the median (of an even number, the mean of the two middle ones) and the
// longest of the timed ones; of all sites (medians and peaks unset), the sums
// and the longest of any.
struct CReferenceSessionFigures {
    std::uint64_t timed = 0, untimed = 0, open = 0;
    bool anyTimed = false;
    double median = 0.0;
    std::int64_t longest = 0;
};
CReferenceSessionFigures ReferenceSessionFigures(const CReferenceSite& site);
CReferenceSessionFigures ReferenceAllSessions(const CReferenceRun& run);

// A site's days added up by calendar month ("YYYY-MM" of their date), in
// date order, the days of unknown date a month of their own (key true),
// last; of all sites, each site's months added in report order.
using CReferenceMonths = std::map<std::pair<bool, std::pair<int, int>>, CReferenceDay>;
CReferenceMonths ReferenceMonths(const CReferenceSite& site);
CReferenceMonths ReferenceAllMonths(const CReferenceRun& run);

// The csv-hours report of a completed run: a row per site and hour that has
// figures, of all days, then of each weekday.
std::string ReferenceHoursCsv(const CReferenceRun& run);

// The text report of a completed run over the log at `logPath`.
std::string ReferenceReport(const CReferenceRun& run, const CReferenceSettings& settings,
                            const std::string& logPath, const std::string& notice);

} // namespace orvelle::model
