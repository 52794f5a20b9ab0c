// Helpers of the Windows tests: a fresh folder, files by wide names, programs started with
// their standard streams in files, and waiting for windows of another process.
#pragma once

#include "support/WrittenTime.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

namespace orvelle::wintest {

using test::WithoutWrittenTime;

// A fresh folder under the temporary folder (its name may be given to hold any character),
// removed with everything in it afterwards.
class CTempFolder {
public:
    explicit CTempFolder(const std::wstring& name = L"orvelle-test");
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::wstring& Path() const noexcept { return m_path; }
    std::wstring Path(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// Paths in the long form "\\?\C:\..." take names beyond 260 characters.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool MakeFolder(const std::wstring& path);
bool RemoveTree(const std::wstring& path);

struct CRunResult {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Starts `program` with `arguments` (each quoted as the C runtime splits them again) in the
// folder `cwd` (empty: this process's own), standard input from `input` (empty: the NUL
// device), standard output and error into files; waits for its end.
CRunResult RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      const std::wstring& cwd = {}, const std::wstring& input = {});

// A started program that is not waited for; ended on destruction if still running.
class CProcess {
public:
    CProcess() = default;
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // `flags`: CreateProcessW's creation flags. `environment`: NAME=VALUE pairs added.
    bool Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const std::wstring& cwd, DWORD flags = 0,
               const std::vector<std::wstring>& environment = {});
    // The exit status after at most `timeout`, or nothing while it still runs.
    bool Wait(std::chrono::milliseconds timeout, DWORD& status);
    DWORD Id() const noexcept { return m_info.dwProcessId; }
    HANDLE Handle() const noexcept { return m_info.hProcess; }

private:
    PROCESS_INFORMATION m_info{};
};

// Calls `ready` every 20 ms until it returns true or `timeout` passes.
bool WaitFor(const std::function<bool()>& ready,
             std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The visible top-level windows of process `id`.
std::vector<HWND> TopWindows(DWORD id);
// The first of them with this caption, or null.
HWND FindTopWindow(DWORD id, const std::wstring& caption);
std::wstring WindowText(HWND window);
// The texts of the window's descendants.
std::vector<std::wstring> ChildTexts(HWND window);
// The first descendant for which `match` is true, or null.
HWND FindChildWhere(HWND window, const std::function<bool(HWND)>& match);
// The descendant with a control id, or null.
HWND FindChild(HWND window, int id);
// The descendant button with this text, or null.
HWND FindButton(HWND window, const std::wstring& text);

// The first visible top-level window of process `id` other than `except` that `match` accepts,
// waiting up to `timeout`; null when none comes.
HWND WaitForWindow(DWORD id, HWND except, const std::function<bool(HWND)>& match,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
// A message box of process `id`, captioned with the program's name, whose text begins with `text`.
HWND WaitForMessageBox(DWORD id, const std::wstring& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Presses a button of another window and waits until that window is gone.
bool PressButton(HWND window, const std::wstring& button);

// `text` with every occurrence of `from` replaced.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& text);
// A path in the temporary folder.
std::wstring TempPath(const std::wstring& name);
// The name of a Windows path on the machine that runs Wine; empty outside Wine.
std::wstring UnixPath(const std::wstring& path);
// A path of the build (forward slashes) as Windows writes it.
std::wstring WindowsPath(const char* path);

} // namespace orvelle::wintest
