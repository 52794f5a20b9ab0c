// Conversions between the byte strings of the analysis and wxString.
#pragma once

#include <string>
#include <string_view>
#include <wx/string.h>

#ifdef __WINDOWS__
#include "platform/WideText.h"
#endif

namespace orvelle {

// Text for display: UTF-8, or Latin-1 where the bytes are no valid UTF-8
// (a log or a path may hold either), so that no byte is lost from view.
inline wxString ToWx(std::string_view text) {
    wxString result = wxString::FromUTF8(text.data(), text.size());
    if (result.empty() && !text.empty())
        result = wxString(text.data(), wxConvISO8859_1, text.size());
    return result;
}

// Text typed into a control, as UTF-8.
inline std::string FromWx(const wxString& text) {
    return text.utf8_string();
}

// A file name as the file layer opens it: UTF-8 on Windows (where a name may
// hold halves of no UTF-16 pair, which come back unchanged), the file-name
// encoding of the system elsewhere.
inline std::string PathFromWx(const wxString& path) {
#ifdef __WINDOWS__
    return Utf8FromWide(path.ToStdWstring());
#else
    const wxCharBuffer bytes = path.fn_str();
    return bytes.data() != nullptr ? std::string(bytes.data()) : path.utf8_string();
#endif
}

inline wxString PathToWx(const std::string& path) {
#ifdef __WINDOWS__
    return wxString(WideFromUtf8(path));
#else
    wxString result(path.c_str(), *wxConvFileName);
    return result.empty() && !path.empty() ? ToWx(path) : result;
#endif
}

} // namespace orvelle
