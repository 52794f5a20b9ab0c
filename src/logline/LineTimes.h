// What the figures by the time of day read of a line: its time of day, and
// a transfer line's seconds and received file's name.
#pragma once

#include "logline/LogLine.h"
#include "platform/Time.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle {

// The seconds since midnight of a line's time of day, or -1 when it has none:
// eight characters "hh:mm:ss" that begin 14 characters after the line's first
// "] " (the blank after the date and the time's first digit), hours 0 to 23,
// minutes and seconds 0 to 59.
inline int TimeOfDayOf(std::string_view line) noexcept {
    // On a line of the usual layout, "[3] ...", the first "] " is the tag's.
    const bool tagged =
        line.size() >= 4 && line[2] == ']' && line[3] == ' ' && (line[0] != ']' || line[1] != ' ');
    const std::size_t anchor = tagged ? 2 : line.find("] ");
    if (anchor == std::string_view::npos || line.size() < anchor + 22)
        return -1;
    const char* t = line.data() + anchor + 14;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(t[0]) || !digit(t[1]) || t[2] != ':' || !digit(t[3]) || !digit(t[4]) ||
        t[5] != ':' || !digit(t[6]) || !digit(t[7]))
        return -1;
    const int hours = (t[0] - '0') * 10 + (t[1] - '0');
    const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
    const int seconds = (t[6] - '0') * 10 + (t[7] - '0');
    if (hours > 23 || minutes > 59 || seconds > 59)
        return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

// The phrase that ends a transfer line's file name, and what follows it.
constexpr std::string_view kTransferEnd = "successfully (";
constexpr std::string_view kSecondsEnd = " sec -";

// Where the "successfully (" that ends the file name of a transfer line
// stands: the first one after "Sent file" or "Received file" and the one
// character after it; npos when there is none. `name`, when it is the sent
// file's name within `line`, tells it at once.
inline std::size_t TransferEndOf(std::string_view line, bool sent, std::string_view name = {}) {
    if (sent && !name.empty() && name.data() > line.data() &&
        name.data() + name.size() < line.data() + line.size())
        return static_cast<std::size_t>(name.data() + name.size() - line.data()) + 1;
    const std::string_view phrase = sent ? "Sent file" : "Received file";
    const std::size_t at = line.find(phrase);
    if (at == std::string_view::npos || at + phrase.size() + 1 > line.size())
        return std::string_view::npos;
    return line.find(kTransferEnd, at + phrase.size() + 1);
}

// The seconds a transfer took: the whole number (at most nine digits) right
// after the "successfully (" that ends its file name, followed by " sec -";
// -1 when the line has none. TransferSecondsAt reads them from the line's
// TransferEndOf, TransferSecondsOf from the line.
inline std::int64_t TransferSecondsAt(std::string_view line, std::size_t end) noexcept {
    if (end == std::string_view::npos)
        return -1;
    std::size_t at = end + kTransferEnd.size();
    std::int64_t seconds = 0;
    const std::size_t first = at;
    while (at < line.size() && at - first < 10 && line[at] >= '0' && line[at] <= '9')
        seconds = seconds * 10 + (line[at++] - '0');
    if (at == first || at - first > 9 || line.substr(at, kSecondsEnd.size()) != kSecondsEnd)
        return -1;
    return seconds;
}
inline std::int64_t TransferSecondsOf(std::string_view line, bool sent,
                                      std::string_view name = {}) {
    return TransferSecondsAt(line, TransferEndOf(line, sent, name));
}

// The name of a received file, as that of a sent file is read: the text after
// "Received file" and one character, up to the character before the next
// "successfully ("; empty when there is none. ReceivedFileNameAt reads it
// with the line's TransferEndOf, ReceivedFileNameOf from the line.
inline std::string_view ReceivedFileNameAt(std::string_view line, std::size_t end) noexcept {
    const std::size_t start = line.find("Received file");
    if (end == std::string_view::npos || end < start + 15)
        return {};
    return line.substr(start + 14, end - 1 - (start + 14));
}
inline std::string_view ReceivedFileNameOf(std::string_view line) {
    return ReceivedFileNameAt(line, TransferEndOf(line, false));
}

// What those figures read of a line of `kind` beyond its facts, decoded once
// with them where the figures are counted.
struct CLineTimes {
    std::int32_t timeOfDay = -1;    // TimeOfDayOf
    std::int32_t seconds = -1;      // of a transfer, TransferSecondsOf
    std::int64_t day = kUnknownDay; // of a closing line, set by the decoder of its date
    std::string_view received;      // of a received file, ReceivedFileNameOf
};

// The times of `line` of `kind` but the closing line's day; `sentName` is the
// name of a sent file within `line`.
inline CLineTimes TimesOfLine(std::string_view line, LineKind kind,
                              std::string_view sentName) noexcept {
    CLineTimes times;
    times.timeOfDay = TimeOfDayOf(line);
    if (kind == LineKind::Sent || kind == LineKind::Received) {
        const bool sent = kind == LineKind::Sent;
        const std::size_t end = TransferEndOf(line, sent, sentName);
        times.seconds = static_cast<std::int32_t>(TransferSecondsAt(line, end));
        if (!sent)
            times.received = ReceivedFileNameAt(line, end);
    }
    return times;
}

} // namespace orvelle
