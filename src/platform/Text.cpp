#include "platform/Text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvelle {

std::size_t Find(std::string_view text, std::string_view phrase) noexcept {
    if (phrase.empty())
        return 0;
    if (phrase.size() > text.size())
        return npos;
    const void* hit = memmem(text.data(), text.size(), phrase.data(), phrase.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

namespace {

// The C locale's isspace: blank, \t, \n, \v, \f, \r.
constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

template <class Int> Int ParseInteger(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign's side so that the minimum is reachable.
    constexpr Int max = std::numeric_limits<Int>::max();
    constexpr Int min = std::numeric_limits<Int>::min();
    Int value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const Int digit = text[i] - '0';
        if (negative) {
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

int AtoI(std::string_view text) noexcept {
    return ParseInteger<int>(text);
}

long AtoL(std::string_view text) noexcept {
    return ParseInteger<long>(text);
}

double AtoF(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own here and no hexadecimal form; it
    // does take "inf" and "nan", which are refused below.
    if (i >= text.size() || !(IsDigit(text[i]) || text[i] == '.'))
        return 0.0;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Underflow towards zero is still a finite number; overflow is not.
        return 0.0;
    }
    if (error != std::errc{} || !std::isfinite(value))
        return 0.0;
    (void)end;
    return negative ? -value : value;
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendSigned(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendFixed2(std::string& out, double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.append(buffer, result.ptr);
}

} // namespace orvelle
