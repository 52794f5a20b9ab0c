// A plain reference of the line decoder: every answer about one log line,
// read from the line layout with std::string searches and the C library's
// number conversions (atoi, atol, atof), written for clarity over speed.
#pragma once

#include "logline/LogLine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvelle::model {

struct CReferenceLine {
    std::string tag;                    // the first three characters
    std::optional<std::int32_t> number; // the connection number after "("
    std::string address;                // of "(Local address ...)"
    bool closing = false, sent = false, received = false;
    double kilobytes = 0.0;
    LoginKind kind = LoginKind::User;
    std::string sentName;
    int month = 0, day = 0, year = 0;
    LineKind lineKind = LineKind::Other; // what the counting makes of the line
};

CReferenceLine ReferenceDecode(const std::string& text);

// Whether a transfer size read by the decoder is the reference's: strtod and
// the decoder may round differently in the subnormal range only.
bool SameKilobytes(double actual, double expected);

} // namespace orvelle::model
