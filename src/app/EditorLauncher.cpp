#include "EditorLauncher.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace orvelle {

const std::vector<CEditorCommand>& GetEditorCandidates() {
    static const std::vector<CEditorCommand> candidates = {
#if defined(_WIN32)
        {"notepad.exe", {}},
#elif defined(__APPLE__)
        {"open", {"-t"}},
#else
        {"gnome-text-editor", {}},
        {"gedit", {}},
        {"kate", {}},
        {"kwrite", {}},
        {"mousepad", {}},
        {"pluma", {}},
        {"xed", {}},
        {"featherpad", {}},
        {"leafpad", {}},
        {"geany", {}},
        {"xdg-open", {}},
#endif
    };
    return candidates;
}

std::string FindProgram(std::string_view program, std::string_view searchPath) {
#ifdef _WIN32
    (void)searchPath;
    return std::string(program); // the system finds notepad.exe itself
#else
    if (program.find('/') != std::string_view::npos)
        return access(std::string(program).c_str(), X_OK) == 0 ? std::string(program) : "";
    while (true) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view dir = searchPath.substr(0, colon);
        // An empty entry names the current directory.
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        searchPath.remove_prefix(colon + 1);
    }
#endif
}

namespace {

#ifdef _WIN32
// The program of that name in the system folder.
std::wstring SystemProgram(const std::string& program) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"\\" + WideFromUtf8(program);
}

// No shell sees the command line: the program is named in full and the
// arguments are quoted each. Nothing when it started, else why it did not.
std::error_code Start(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring application = SystemProgram(program);
    if (application.empty())
        return ErrnoCode(ErrnoFromWindows(GetLastError()));
    std::string line = program;
    for (const std::string& argument : arguments)
        line += ' ' + QuoteWindowsArgument(argument);
    std::wstring commandLine = WideFromUtf8(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return ErrnoCode(ErrnoFromWindows(GetLastError()));
    // Nobody waits for the editor.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}
#else
std::error_code Start(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The editor gets a process group of its own, so that it lives on after
    // this program ends and is not hit by signals meant for it.
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes); error != 0)
        return ErrnoCode(error);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return ErrnoCode(error);
    // Nobody waits for the editor; this collects its exit status when it ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}
#endif

} // namespace

bool LaunchEditor(const std::string& file, std::error_code* reason) {
    const char* path = std::getenv("PATH");
    const std::string searchPath = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const CEditorCommand& candidate : GetEditorCandidates()) {
        const std::string program = FindProgram(candidate.program, searchPath);
        if (program.empty())
            continue;
        std::vector<std::string> arguments = candidate.extra;
        // A name that begins with "-" must not be taken for an option.
        std::string argument = file;
        if (argument.starts_with('-'))
            argument.insert(0, "./");
#ifdef _WIN32
        // Nor one that begins with "/", which names a file in the root of the
        // current drive: its full path says the same.
        if (argument.starts_with('/')) {
            const std::wstring wide = WideFromUtf8(argument);
            std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
            const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                                  full.data(), nullptr);
            if (length > 0 && length < full.size())
                argument = Utf8FromWide({full.data(), length});
        }
#endif
        arguments.push_back(std::move(argument));
        const std::error_code error = Start(program, arguments);
        if (!error)
            return true;
        if (reason)
            *reason = error;
    }
    return false;
}

} // namespace orvelle
