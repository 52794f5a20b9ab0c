// Stands in for the system's notepad.exe in the tests' Wine prefix: writes the command line it
// was started with and its arguments, as the C runtime splits them, one to a line in UTF-8, into
// the file that ORVELLE_NOTEPAD_RECORD names, and ends at once.
#include "platform/WideText.h"

#include <cstdlib>
#include <string>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const wchar_t* record = _wgetenv(L"ORVELLE_NOTEPAD_RECORD");
    if (record == nullptr)
        return 2;
    std::string text = orvelle::Utf8FromWide(GetCommandLineW()) + "\n";
    for (int i = 0; i < __argc; ++i)
        text += orvelle::Utf8FromWide(__wargv[i]) + "\n";
    // Written under another name first, so that the tests never read half of it.
    const std::wstring partial = std::wstring(record) + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
