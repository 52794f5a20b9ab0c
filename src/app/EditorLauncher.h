// Starts a graphical text editor on a file as a program of its own, without
// waiting for it. The file name is handed over as one argument and never
// passes through a shell, so blanks and shell characters in it do no harm.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvelle {

struct CEditorCommand {
    std::string program;            // as found on the search path
    std::vector<std::string> extra; // arguments before the file name
};

// The editors tried, in order: common desktop text editors, then the
// desktop's default opener; on Windows the system's "notepad.exe", started
// from the system folder, never from a folder that the search order of the
// system would try first (the program's own, the current one).
const std::vector<CEditorCommand>& GetEditorCandidates();

// The full path of `program` in the directories of `searchPath` (entries
// separated as in PATH), or empty when it is not there as an executable file.
std::string FindProgram(std::string_view program, std::string_view searchPath);

// Starts the first candidate found on the process's PATH with `file` as its
// last argument. Returns false when none could be started; `reason` (when
// given) then tells why the last one found could not, and stays empty when
// none was found.
bool LaunchEditor(const std::string& file, std::error_code* reason = nullptr);

} // namespace orvelle
