/*
 * Converts strings between UTF-16 and UTF-8, quotes command-line arguments and, on Windows,
 * extends long paths. Neither conversion reports an error: Utf8FromUtf16 encodes an unpaired
 * surrogate like any other code point, and DecodeAt answers with length 0 for a malformed
 * sequence, at which Utf16FromUtf8 takes one byte and tries again at the next. WidePath builds on
 * that conversion and falls back to the plain path.
 */
#include "platform/WideText.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvelle {

namespace {

// Expects at most 0x10FFFF. Each continuation byte takes six bits and the lead byte the rest:
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsHigh(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

bool IsLow(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// The code point of the sequence at `at`, and its length; a length of 0 when the bytes there
// are no UTF-8 (surrogate code points are taken, each on its own).
char32_t DecodeAt(std::string_view bytes, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const auto continuation = [&](std::size_t i) {
        return at + i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    // The length tells failure, not the returned value: a zero byte also decodes to 0, but with
    // length 1.
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count;
    char32_t c, least;
    // 0xC0 and 0xC1 are left out, since they could only begin two-byte forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if (!continuation(i))
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Refuses forms longer than needed, as E0 80 80 for 0, and values past the end of Unicode, as
    // F4 90 80 80 for 0x110000.
    if (c < least || c > 0x10FFFF)
        return 0;
    length = count;
    return c;
}

} // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Each half carries ten bits of the offset above 0x10000: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600.
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf16FromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length;
        const char32_t c = DecodeAt(bytes, i, length);
        // A lone byte E9 becomes the unit 0x00E9, which Utf8FromUtf16 would turn into two bytes,
        // C3 A9.
        if (length == 0) {
            out.push_back(static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

std::string QuoteWindowsArgument(std::string_view argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote, and the quote is escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // ... and before the closing quote.
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

#ifdef _WIN32
std::wstring WidePath(std::string_view path) {
    std::wstring wide = WideFromUtf8(path);
    if (wide.size() < 248 || wide.starts_with(L"\\\\?\\"))
        return wide;
    // The first call returns the size with the terminator, the second the length without it, so
    // written >= size means that the path no longer fits the buffer.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return wide;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return wide;
    full.resize(written);
    if (full.starts_with(L"\\\\")) // \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    // Behind this prefix Windows no longer resolves dots or forward slashes, hence the full path
    // first.
    return L"\\\\?\\" + full;
}
#endif

} // namespace orvelle
