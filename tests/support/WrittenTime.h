// The one thing in a report that differs from run to run is the time it was
// written. Tests that compare two reports blank it, in whichever form the
// report has it, and compare everything else byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::test {

// The report with the value of its time of writing removed: the text form's
// "Date : ... Time : ..." line, the JSON "written" member and the page's
// "Written" entry. The keys themselves stay, so a report that lost one still
// differs from one that has it.
inline std::string WithoutWrittenTime(std::string report) {
    constexpr struct {
        std::string_view key, endsAt; // endsAt: the characters that can end the value
    } kTimes[] = {{"Date : ", "\r\n"}, {"\"written\": \"", "\""}, {"<dt>Written</dt><dd>", "<"}};
    for (const auto& time : kTimes) {
        const std::size_t at = report.find(time.key);
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + time.key.size();
        const std::size_t end = report.find_first_of(time.endsAt, from);
        report.erase(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return report;
}

} // namespace orvelle::test
