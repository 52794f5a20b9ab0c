/*
 * Gives the window tests their tools: temporary folders, byte-exact file access, child processes,
 * and finding, reading and clicking windows that belong to another process. Text is UTF-16 at the
 * Windows calls and UTF-8 in the command line while it is built. Waiting is polling: WaitFor
 * repeats a check until it holds or time runs out, and the window searches and PressButton build
 * on it. Windows are enumerated afresh on each try, so a test names a process id and a text rather
 * than keeping handles. Failures come back as false, null or an empty string, and the caller
 * asserts on them.
 */
#include "WinTestSupport.h"

#include "platform/WideText.h"

#include <algorithm>
#include <random>
#include <thread>

namespace orvelle::wintest {

namespace {

// The file and folder calls below take their paths through this, while a program and its working
// folder go to CreateProcessW as given.
std::wstring Long(const std::wstring& path) {
    return WidePath(Utf8FromWide(path));
}

// Quotes only where needed: some programs (the installer's) read their options unquoted.
std::string Argument(const std::wstring& argument) {
    const std::string bytes = Utf8FromWide(argument);
    // An empty argument has to be quoted too, or it would vanish from the command line and shift
    // those after it. So /S stays bare, while a b is quoted.
    if (!bytes.empty() && bytes.find_first_of(" \t\"") == std::string::npos)
        return bytes;
    return QuoteWindowsArgument(bytes);
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::string line = QuoteWindowsArgument(Utf8FromWide(program));
    for (const std::wstring& argument : arguments)
        line += ' ' + Argument(argument);
    return WideFromUtf8(line);
}

// The TRUE in the attributes makes the handle inheritable, without which a child could not use it
// as a standard stream. Writing empties or creates the file; reading needs it to exist.
HANDLE OpenInheritable(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(Long(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

std::string Utf8(const std::wstring& text) {
    return Utf8FromWide(text);
}

std::wstring Wide(const std::string& text) {
    return WideFromUtf8(text);
}

std::wstring TempPath(const std::wstring& name) {
    wchar_t temp[MAX_PATH + 1];
    // The length excludes the terminating null and the path ends in a backslash, so the name can
    // follow directly.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp, length) + name;
}

CTempFolder::CTempFolder(const std::wstring& name) {
    std::random_device seed;
    // The random number and the process id keep test programs that run at the same time out of
    // each other's folders.
    m_path =
        TempPath(name) + L"-" + std::to_wstring(seed()) + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Long(m_path).c_str(), nullptr);
}

// Files still open in a running program can keep the folder from going. The fixtures therefore
// declare their CProcess after the folder: members are destroyed in reverse order, so the process
// ends first.
CTempFolder::~CTempFolder() {
    RemoveTree(m_path);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as a failure. That also covers a size beyond 32 bits, which the cast
    // cuts down: the count written then differs from the full size.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size();
    // The close stands first in the condition so that it happens even when the write failed.
    return CloseHandle(file) != 0 && ok;
}

// A file that cannot be opened gives the same empty string as an empty file. The wide sharing lets
// a report be read while another process still has it open.
std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so both conditions are needed to
    // stop.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// True for a folder as well as a file.
bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::wstring& path) {
    return CreateDirectoryW(Long(path).c_str(), nullptr) != 0;
}

// A path that is not there counts as removed. Results for the entries inside are not looked at one
// by one: if one stays, the folder is not empty and RemoveDirectoryW at the end fails.
bool RemoveTree(const std::wstring& path) {
    const std::wstring full = Long(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(full.c_str()) != 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((full + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(find, &entry));
        // The search handle must be closed first, as an open one can keep the folder from being
        // removed.
        FindClose(find);
    }
    return RemoveDirectoryW(full.c_str()) != 0;
}

// The streams go to files rather than pipes, so the child cannot block on a full pipe while this
// process only waits for its end. The wait has no time limit. If the program does not start, both
// outputs are empty.
CRunResult RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      const std::wstring& cwd, const std::wstring& input) {
    CTempFolder streams(L"orvelle-streams");
    const std::wstring outPath = streams.Path(L"stdout"), errPath = streams.Path(L"stderr");
    // NUL gives a program that reads its input an immediate end of file.
    HANDLE in = OpenInheritable(input.empty() ? L"NUL" : input, false);
    HANDLE out = OpenInheritable(outPath, true);
    HANDLE err = OpenInheritable(errPath, true);
    CRunResult result;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // A named string, because CreateProcessW may write into the command line it is given.
    std::wstring line = CommandLine(program, arguments);
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
        WaitForSingleObject(info.hProcess, INFINITE);
        GetExitCodeProcess(info.hProcess, &result.status);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // Closed before the folder goes at the end of the function: these handles do not share
    // deletion.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}

CProcess::~CProcess() {
    if (m_info.hProcess != nullptr) {
        // A zero timeout only asks whether the process still runs.
        if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_info.hProcess, 99);
            // TerminateProcess returns before the process is gone; the wait lets it release its
            // files.
            WaitForSingleObject(m_info.hProcess, 10000);
        }
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
}

// The handles stay in m_info for Wait and the destructor, so one object serves one process. With
// no pairs given, the child gets this process's environment unchanged.
bool CProcess::Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     const std::wstring& cwd, DWORD flags,
                     const std::vector<std::wstring>& environment) {
    // The environment of this process with the pairs added, as a block of strings.
    std::wstring block;
    if (!environment.empty()) {
        // The search for the equals sign starts at 1 because Windows keeps entries such as
        // =C:=C:\dir, whose name is =C: and begins with that sign.
        const auto name = [](std::wstring_view pair) { return pair.substr(0, pair.find(L'=', 1)); };
        wchar_t* own = GetEnvironmentStringsW();
        for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
            bool replaced = false;
            // Names compare without regard to case, as Windows treats them: a pair Path=x replaces
            // an existing PATH entry instead of standing beside it.
            for (const std::wstring& pair : environment)
                replaced = replaced || _wcsicmp(std::wstring(name(pair)).c_str(),
                                                std::wstring(name(entry)).c_str()) == 0;
            if (!replaced)
                block += std::wstring(entry) + L'\0';
        }
        FreeEnvironmentStringsW(own);
        for (const std::wstring& pair : environment)
            block += pair + L'\0';
        // An empty string ends the block. Without the flag below, CreateProcessW would read the
        // block as ANSI text.
        block += L'\0';
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = CommandLine(program, arguments);
    return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                          block.empty() ? nullptr : block.data(),
                          cwd.empty() ? nullptr : cwd.c_str(), &startup, &m_info) != 0;
}

// On a timeout the status is left as the caller set it.
bool CProcess::Wait(std::chrono::milliseconds timeout, DWORD& status) {
    if (WaitForSingleObject(m_info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return false;
    return GetExitCodeProcess(m_info.hProcess, &status) != 0;
}

// The check comes before the clock, so it runs at least once even with a zero timeout, and once
// more after the last sleep. A slow check can overrun the limit, as it is not interrupted.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Visible top-level windows only; message boxes are among them, as they are top-level too.
std::vector<HWND> TopWindows(DWORD id) {
    struct Search {
        DWORD id;
        std::vector<HWND> found;
    } search{id, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->id && IsWindowVisible(window))
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindTopWindow(DWORD id, const std::wstring& caption) {
    for (HWND window : TopWindows(id))
        if (WindowText(window) == caption)
            return window;
    return nullptr;
}

std::wstring WindowText(HWND window) {
    // GetWindowText does not ask a control of another process for its text.
    wchar_t text[1024];
    DWORD_PTR length = 0;
    // The time limit keeps a busy or hung program from blocking the test: after 5 seconds the text
    // counts as empty.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    // The clamp keeps the read inside the buffer whatever length the window answers.
    return std::wstring(text, std::min<std::size_t>(length, 1023));
}

// EnumChildWindows also goes into children of children, so nested labels are included.
std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(WindowText(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

HWND FindChildWhere(HWND window, const std::function<bool(HWND)>& match) {
    struct Search {
        const std::function<bool(HWND)>& match;
        HWND found;
    } search{match, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (s->match(child)) {
                s->found = child;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindChild(HWND window, int id) {
    return FindChildWhere(window, [id](HWND child) { return GetDlgCtrlID(child) == id; });
}

HWND FindButton(HWND window, const std::wstring& text) {
    return FindChildWhere(window, [&text](HWND child) {
        wchar_t name[64];
        GetClassNameW(child, name, 64);
        // The class is compared first, so that only buttons are asked for their text.
        return _wcsicmp(name, L"Button") == 0 && WindowText(child) == text;
    });
}

// Null when time runs out; a null `except` leaves out no window.
HWND WaitForWindow(DWORD id, HWND except, const std::function<bool(HWND)>& match,
                   std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitFor(
        [&] {
            for (HWND window : TopWindows(id))
                if (window != except && match(window)) {
                    found = window;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

HWND WaitForMessageBox(DWORD id, const std::wstring& text, std::chrono::milliseconds timeout) {
    return WaitForWindow(
        id, nullptr,
        [&](HWND window) {
            if (WindowText(window) != L"orvelle")
                return false;
            // A matching beginning is enough, so a caller may give just the first words of the
            // message.
            for (const std::wstring& child : ChildTexts(window))
                if (child.starts_with(text))
                    return true;
            return false;
        },
        timeout);
}

bool PressButton(HWND window, const std::wstring& button) {
    HWND target = FindButton(window, button);
    if (target == nullptr)
        return false;
    // Posted, not sent: a send would wait until the program had handled the click. Success means
    // that the window is gone or hidden.
    PostMessageW(target, BM_CLICK, 0, 0);
    return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again: a to aa turns aba into aabaa. `from` must not be empty, since an empty
    // string is found at every position.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::wstring UnixPath(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Only Wine's kernel32 exports this function, so it is looked up at run time; elsewhere the
    // result is an empty string.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName != nullptr ? unixName(path.c_str()) : nullptr;
    if (name == nullptr)
        return {};
    std::wstring result = Wide(name);
    // The name was allocated on the process heap and belongs to the caller.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring WindowsPath(const char* path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

} // namespace orvelle::wintest
