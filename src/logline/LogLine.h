// One line of the server log and the questions asked about it.
//
// Fields are found by searching the first occurrence of a fixed phrase and
// counting characters from it; a missing phrase gives a neutral value. A
// decodable line looks like
//
//   [5] Tue 08Jul97 10:15:32 (000017) connected (Local address 192.168.0.10)
//   [3] Tue 08Jul97 10:16:02 (000017) Sent file /pub/a.txt successfully (2 sec - 20480 bytes)
//   [4] Tue 08Jul97 10:17:45 (000017) Received file /in/b.zip successfully (5 sec - 1024 bytes)
//   [5] Tue 08Jul97 10:20:00 (000017) Closing connection
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

enum class LoginKind : std::uint8_t { Anonymous, Closing, User };

// What a sent-file line tells, as IsSentFile, GetTransferSize and
// GetSentFileName give it.
struct CSentFile {
    bool isSentFile = false;
    double kilobytes = 0.0;
    std::string_view name;
};

// What the analysis makes of a line, by its tag and its phrases:
//   Connection  "[5]" with a local address
//   Closing     "[5]" without one, holding "Closing connection"
//   Sent        "[3]" holding "Sent file"
//   Received    "[4]" holding "Received file"
//   Other       everything else
enum class LineKind : std::uint8_t { Other, Connection, Closing, Sent, Received };

// All that a line tells the analysis, as the questions of CLogLine answer
// them one by one.
struct CLineFacts {
    LineKind kind = LineKind::Other;
    // GetConnectionNumber, for every kind but Other.
    std::optional<std::int32_t> number;
    // Connection: GetLocalAddress.
    std::string_view address;
    // Sent: GetSentFileName.
    std::string_view name;
    // Sent and Received: GetTransferSize.
    double kilobytes = 0.0;
};

// "Anonymous", "Closing" or "User".
std::string_view ToText(LoginKind kind) noexcept;

class CLogLine {
public:
    CLogLine() = default;
    explicit CLogLine(std::string_view line) : m_text(line) {}

    // The first three characters.
    std::string_view GetTag() const noexcept;
    // The number after the first "(", of at most six characters; nothing when
    // the line has no "(".
    std::optional<std::int32_t> GetConnectionNumber() const noexcept;
    // The text after "(Local address" and one more character, up to ")".
    std::string_view GetLocalAddress() const noexcept;
    bool IsClosingConnection() const noexcept;
    bool IsSentFile() const noexcept;
    bool IsReceivedFile() const noexcept;
    // Kilobytes transferred: the byte count after "sec -" divided by 1024.
    double GetTransferSize() const noexcept;
    LoginKind GetLoginKind() const noexcept;
    // The name between "Sent file" and "successfully (".
    std::string_view GetSentFileName() const noexcept;
    // The three at once, sharing their searches.
    CSentFile GetSentFile() const noexcept { return GetSentFile(FindSentFile()); }
    // The position of "Sent file", or npos, and the three from it.
    std::size_t FindSentFile() const noexcept;
    CSentFile GetSentFile(std::size_t phrase) const noexcept;
    // The facts at once. Lines of the usual layout are read in one pass;
    // others go through the questions above.
    CLineFacts Decode() const noexcept;
    int GetMonth() const noexcept; // 1 to 12, or 0
    int GetDay() const noexcept;   // as written, or 0
    int GetYear() const noexcept;  // four digits, or 0
    // The three at once, as GetDay, GetMonth and GetYear give them.
    void GetDate(int& day, int& month, int& year) const noexcept;
    // The text that alone decides the three on a line of the usual layout
    // (from the day's first character up to the blank after the date), or
    // nothing: two lines with the same such text have the same date.
    std::optional<std::string_view> GetDateText() const noexcept;

    std::string m_text;
};

// Whether the tag of a line is one of those that Decode can find more than
// Other in: "[3]", "[4]" or "[5]".
inline bool HasFactsTag(std::string_view text) noexcept {
    return text.size() >= 3 && text[0] == '[' && text[2] == ']' && text[1] >= '3' && text[1] <= '5';
}

// Whether a line starts as the server writes its lines: tag, weekday, date,
// time and connection number, "[3] Tue 08Jul97 10:16:02 (000017) ".
bool HasServerLayout(std::string_view text) noexcept;

// The same questions of a line's text where it stands.
CLineFacts DecodeLine(std::string_view text) noexcept;
LoginKind GetLoginKind(std::string_view text) noexcept;
std::optional<std::string_view> GetDateText(std::string_view text) noexcept;
void GetDate(std::string_view text, int& day, int& month, int& year) noexcept;

} // namespace orvelle
