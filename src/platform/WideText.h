// Texts between the UTF-16 of Windows (file names, command lines, controls) and the bytes of the
// core, without loss. The bytes are UTF-8; a UTF-16 unit that is half of no pair, which Windows
// allows in file names, becomes the three bytes that UTF-8 gives its code point and comes back
// as the same unit. Bytes that are no UTF-8 at all become the characters of Latin-1, one each.
#pragma once

#include <string>
#include <string_view>

namespace orvelle {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view bytes);

// `argument` quoted for a Windows command line, so that the start-up code of the program reads
// it back as one argument, unchanged: in double quotes, with the backslashes before a quote
// doubled and the quote escaped.
std::string QuoteWindowsArgument(std::string_view argument);

#ifdef _WIN32
// wchar_t is the UTF-16 unit on Windows.
inline std::string Utf8FromWide(std::wstring_view text) {
    return Utf8FromUtf16({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}
inline std::wstring WideFromUtf8(std::string_view bytes) {
    const std::u16string wide = Utf16FromUtf8(bytes);
    return {reinterpret_cast<const wchar_t*>(wide.data()), wide.size()};
}
// A file name as the wide file functions take it: names of 248 units or more (the longest a
// folder may have without it) get the "\\?\" form of their full path, which lifts the limit
// of 260.
std::wstring WidePath(std::string_view path);
#endif

} // namespace orvelle
