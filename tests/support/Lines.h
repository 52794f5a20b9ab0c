// Builders of log lines in the server's format.
#pragma once

#include <cstdio>
#include <string>

namespace orvelle::test {

// "DDMonYY" dates and six-digit connection numbers, as the server writes them.
inline std::string Prefix(const std::string& tag, int number, const std::string& date = "08Jul97") {
    char buffer[64];
    // Weekday and time are fixed, so another date still reads Tue 10:15:32. Number 7 becomes
    // (000007), and a blank closes the prefix for the message to follow. A three-character tag and
    // a seven-character date make 34 characters; snprintf cuts anything beyond 63.
    std::snprintf(buffer, sizeof buffer, "%s Tue %s 10:15:32 (%06d) ", tag.c_str(), date.c_str(),
                  number);
    return buffer;
}

// Like the other builders here, this leaves off the line end, so the caller adds it.
inline std::string Connect(int number, const std::string& address,
                           const std::string& date = "08Jul97") {
    return Prefix("[5]", number, date) + "connected (Local address " + address + ")";
}

inline std::string Login(int number, const std::string& user, const std::string& date = "08Jul97") {
    return Prefix("[2]", number, date) + "USER " + user;
}

// The duration is fixed: Sent(7, "a.txt", 1200) ends in "Sent file a.txt successfully (2 sec -
// 1200 bytes)".
inline std::string Sent(int number, const std::string& name, long bytes,
                        const std::string& date = "08Jul97") {
    return Prefix("[3]", number, date) + "Sent file " + name + " successfully (2 sec - " +
           std::to_string(bytes) + " bytes)";
}

inline std::string Received(int number, const std::string& name, long bytes,
                            const std::string& date = "08Jul97") {
    return Prefix("[4]", number, date) + "Received file " + name + " successfully (5 sec - " +
           std::to_string(bytes) + " bytes)";
}

inline std::string Close(int number, const std::string& date = "08Jul97") {
    return Prefix("[5]", number, date) + "Closing connection";
}

} // namespace orvelle::test
