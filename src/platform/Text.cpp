/*
 * Reads decimal numbers from text and appends text and numbers to an output string. AtoF takes a
 * short path for plain digits and leaves fractions, exponents and long numbers to from_chars.
 * AppendCsvText first has ToUtf8 settle the encoding, then guards and quotes the result. The
 * number appenders format into a stack buffer large enough for their longest output, which is why
 * they do not check the result of to_chars.
 */
#include "platform/Text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvelle {

double AtoF(std::string_view text) noexcept {
    const auto [i, negative] = SkipSpaceAndSign(text);
    // from_chars takes no sign of its own here and no hexadecimal form; it
    // does take "inf" and "nan", which are refused below.
    if (i >= text.size() || !(IsDigit(text[i]) || text[i] == '.'))
        return 0.0;
    // Plain digits of up to 15 places are exact as a double.
    const CDigits digits = ReadDigits(text.substr(i));
    const std::size_t end = i + digits.count;
    // A point or an exponent after the digits sends the text to from_chars: "12.5" would otherwise
    // read as 12. Any other byte ends the number, so "12abc" gives 12.
    if (digits.count > 0 && digits.count <= 15 &&
        (end == text.size() || !(text[end] == '.' || text[end] == 'e' || text[end] == 'E'))) {
        const auto value = static_cast<double>(digits.value);
        return negative ? -value : value;
    }
    double value = 0.0;
    const auto [stop, error] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                               std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Underflow towards zero is still a finite number; overflow is not.
        return 0.0;
    }
    if (error != std::errc{} || !std::isfinite(value))
        return 0.0;
    (void)stop;
    return negative ? -value : value;
}

namespace {

// The length of the valid UTF-8 sequence at `text[i]`, or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before
    // its missing bytes are read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string ToUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        // One bad sequence turns the whole text to Latin-1, including parts that were valid UTF-8
        // and characters already passed, so the conversion starts again from the first byte.
        if (length == 0) {
            std::string latin1;
            latin1.reserve(text.size() * 2);
            for (const char c : text) {
                const auto code = static_cast<unsigned char>(c);
                if (code < 0x80) {
                    latin1.push_back(c);
                } else {
                    // The top two bits go into the lead byte and the low six into the second: 0xE9
                    // becomes 0xC3 0xA9.
                    latin1.push_back(static_cast<char>(0xC0 | (code >> 6)));
                    latin1.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                }
            }
            return latin1;
        }
        i += length;
    }
    return std::string(text);
}

void AppendCsvText(std::string& out, std::string_view text) {
    std::string field = ToUtf8(text);
    // Done before the quoting, so that the apostrophe lands inside the quotes: =A,B becomes
    // "'=A,B".
    if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos)
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    // A quote within the field is doubled: a"b is written as "a""b".
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendShortest(std::string& out, double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
    // The largest value has 20 digits.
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
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that makes 313 characters.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.append(buffer, result.ptr);
}

} // namespace orvelle
