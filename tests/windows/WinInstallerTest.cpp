// What is handed out: the two programs on their own (only Windows' own DLLs, icon 134, the
// version record), the zip, and the installer, which installs silently into Program Files with
// a Start-menu entry, and its uninstaller, which takes everything away again.
#include "Version.h"
#include "WinTestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <shlobj.h>

namespace orvelle::wintest {
namespace {

const std::wstring kCli = WindowsPath(ORVELLE_CLI_EXE);
const std::wstring kApp = WindowsPath(ORVELLE_APP_EXE);
const std::wstring kSetup = WindowsPath(ORVELLE_SETUP_EXE);
const std::wstring kZip = WindowsPath(ORVELLE_DIST_ZIP);
// The path is relative to HKEY_LOCAL_MACHINE, which RegistryText supplies.
constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvelle";

// Reads a number at any byte offset. The copy avoids an unaligned access, and the bytes are taken
// in the machine's own order, little-endian as in PE and zip files. A read that would run past the
// end gives 0, which the parsers below rely on to stop.
template <typename T> T At(const std::string& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The names of the DLLs that a program file imports.
std::vector<std::string> ImportedDlls(const std::string& image) {
    std::vector<std::string> names;
    // Offset 0x3C of the DOS header holds the file offset of the PE signature.
    const auto pe = At<std::uint32_t>(image, 0x3C);
    if (At<std::uint32_t>(image, pe) != 0x4550) // "PE\0\0"
        return names;
    // The signature takes 4 bytes and the file header 20, so the optional header starts 24 bytes
    // after the signature.
    const std::size_t header = pe + 4, optional = header + 20;
    const auto sections = At<std::uint16_t>(image, header + 2);
    const auto optionalSize = At<std::uint16_t>(image, header + 16);
    // In PE32+ the data directories begin at 112 and take 8 bytes each, so the second, the
    // imports, is at 120. A 32-bit image has them 16 bytes earlier and would be misread here.
    const auto importRva = At<std::uint32_t>(image, optional + 120); // PE32+, directory 1
    // Turns an address in the loaded image into an offset in the file. With a section at address
    // 0x2000 whose data starts at file offset 0x1400, 0x2010 becomes 0x1410. An address in no
    // section gives the image size, which ends the loop below or skips the name.
    const auto toOffset = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sections; ++i) {
            // Section headers follow the optional header, 40 bytes each: address at 12, size of
            // the data in the file at 16, its file offset at 20.
            const std::size_t section = optional + optionalSize + i * 40;
            const auto address = At<std::uint32_t>(image, section + 12);
            const auto size = At<std::uint32_t>(image, section + 16);
            if (rva >= address && rva < address + size)
                return rva - address + At<std::uint32_t>(image, section + 20);
        }
        return image.size();
    };
    // Import descriptors are 20 bytes long, with the address of the DLL's name at 12. The table
    // has no count; a descriptor without a name ends it.
    for (std::size_t entry = toOffset(importRva); entry + 20 <= image.size(); entry += 20) {
        const auto name = At<std::uint32_t>(image, entry + 12);
        if (name == 0)
            break;
        const std::size_t at = toOffset(name);
        if (at < image.size())
            names.emplace_back(image.c_str() + at);
    }
    return names;
}

// The version record of a program file: its numbers and two of its texts.
struct CVersionRecord {
    VS_FIXEDFILEINFO fixed{};
    std::wstring fileVersion;
    std::wstring productVersion;
    std::wstring description;
};

// Gives nothing when the file has no version record or the record lacks ProductVersion. A missing
// FileVersion or FileDescription only leaves its text empty.
std::optional<CVersionRecord> ReadVersionRecord(const std::wstring& program) {
    DWORD ignored = 0;
    std::string info(GetFileVersionInfoSizeW(program.c_str(), &ignored), '\0');
    if (info.empty() ||
        !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()))
        return std::nullopt;
    CVersionRecord record;
    // VerQueryValueW hands back pointers into info, so the numbers and texts must be copied into
    // the record before info goes away.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        return std::nullopt;
    record.fixed = *fixed;
    const auto text = [&](const wchar_t* name, std::wstring& value) {
        wchar_t* found = nullptr;
        // 040904b0 names the string table for US English in Unicode; texts stored under another
        // language are not found.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&found), &length))
            return false;
        value = found;
        return true;
    };
    if (!text(L"ProductVersion", record.productVersion))
        return std::nullopt;
    text(L"FileVersion", record.fileVersion);
    text(L"FileDescription", record.description);
    return record;
}

// The names of the entries of a zip file, from its central directory.
std::vector<std::string> ZipEntries(const std::string& zip) {
    std::vector<std::string> names;
    // The end record comes after all entries, so the search runs backwards. It holds the entry
    // count at 10 and the offset of the central directory at 16.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        return names;
    const auto count = At<std::uint16_t>(zip, end + 10);
    std::size_t entry = At<std::uint32_t>(zip, end + 16);
    // The signature check stops the walk at a damaged entry or past the end, where At gives 0,
    // even if the count promises more.
    for (std::size_t i = 0; i < count && At<std::uint32_t>(zip, entry) == 0x02014b50; ++i) {
        const auto nameLength = At<std::uint16_t>(zip, entry + 28);
        names.push_back(zip.substr(entry + 46, nameLength));
        // An entry is 46 fixed bytes, then name, extra field and comment. With a 10-byte name and
        // neither of the others, the next one starts 56 bytes on.
        entry += 46 + nameLength + At<std::uint16_t>(zip, entry + 30) +
                 At<std::uint16_t>(zip, entry + 32);
    }
    return names;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

// Gives an empty string on failure. The path is freed in either case, as CoTaskMemFree accepts
// null.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    return result;
}

// An absent key or value gives an empty string, which the installer test takes as the sign that
// the entry is gone. The flag selects the 64-bit view of the registry whatever the bitness of the
// test.
std::wstring RegistryText(const wchar_t* name) {
    wchar_t value[512];
    // The size is in bytes, not characters.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return value;
}

TEST(WindowsPackageTest, ProgramsNeedOnlyTheDllsOfWindows) {
    for (const std::wstring& program : {kApp, kCli}) {
        const std::vector<std::string> dlls = ImportedDlls(ReadFileBytes(program));
        // ImportedDlls returns an empty list for a file it can't parse, and the loop below would
        // then pass without checking anything.
        EXPECT_FALSE(dlls.empty()) << Utf8(program);
        for (const std::string& dll : dlls)
            EXPECT_TRUE(FileExists(SystemFolder() + L"\\" + Wide(dll)))
                << Utf8(program) << " needs " << dll;
    }
}

TEST(WindowsPackageTest, ProgramsCarryIcon134AndTheirVersion) {
    for (const std::wstring& program : {kApp, kCli}) {
        // Loaded as data, the program's resources can be read without running its code.
        HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << Utf8(program);
        // The first icon of the file, which the system shows for it.
        ULONG_PTR first = 0;
        // Returning FALSE ends the enumeration at the first icon group. A numbered resource has
        // its number in place of the name pointer, so the pointer's value is compared with 134;
        // with no icon, first stays 0.
        EnumResourceNamesW(
            module, MAKEINTRESOURCEW(14), // RT_GROUP_ICON
            [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR data) -> BOOL {
                *reinterpret_cast<ULONG_PTR*>(data) = reinterpret_cast<ULONG_PTR>(name);
                return FALSE;
            },
            reinterpret_cast<LONG_PTR>(&first));
        EXPECT_EQ(first, 134u) << Utf8(program);
        FreeLibrary(module);

        const auto record = ReadVersionRecord(program);
        ASSERT_TRUE(record) << Utf8(program);
        // Each half holds two 16-bit numbers: 1 and 1 here, 0 and 1 below, together 1.1.0.1. These
        // are literals and must be changed along with the version.
        EXPECT_EQ(record->fixed.dwFileVersionMS, 0x00010001u);
        EXPECT_EQ(record->fixed.dwFileVersionLS, 0x00000001u);
        EXPECT_EQ(record->productVersion, L"1.1.0.1");
    }
}

// The programs' version records and the installer's carry the project's version, which the
// installer also names itself by.
TEST(WindowsPackageTest, VersionRecordsAreTheProjectVersion) {
    const std::wstring full = Wide(ORVELLE_FULL_VERSION);
    for (const std::wstring& program : {kApp, kCli, kSetup}) {
        SCOPED_TRACE(Utf8(program));
        const auto record = ReadVersionRecord(program);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fixed.dwFileVersionMS,
                  (DWORD{ORVELLE_VERSION_MAJOR} << 16) | ORVELLE_VERSION_MINOR);
        EXPECT_EQ(record->fixed.dwFileVersionLS,
                  (DWORD{ORVELLE_VERSION_PATCH} << 16) | ORVELLE_VERSION_TWEAK);
        EXPECT_EQ(record->fixed.dwProductVersionMS, record->fixed.dwFileVersionMS);
        EXPECT_EQ(record->fixed.dwProductVersionLS, record->fixed.dwFileVersionLS);
        EXPECT_EQ(record->fileVersion, full);
        EXPECT_EQ(record->productVersion, full);
    }
    // The loop has already asserted that the installer has a record, so it is dereferenced without
    // another check.
    EXPECT_EQ(ReadVersionRecord(kSetup)->description, Wide("Orvelle " ORVELLE_VERSION " setup"));
}

TEST(WindowsPackageTest, ZipHoldsBothProgramsTheReadmeAndTheSample) {
    std::vector<std::string> entries;
    for (std::string& entry : ZipEntries(ReadFileBytes(kZip)))
        if (!entry.ends_with('/')) // folders
            entries.push_back(std::move(entry));
    // Sorting makes the order inside the zip irrelevant. The expected list is in byte order:
    // capitals first, and "orvelle-cli.exe" before "orvelle.exe" because '-' precedes '.'.
    std::sort(entries.begin(), entries.end());
    const std::string folder = "orvelle-1.1-windows-x64/";
    EXPECT_EQ(entries,
              (std::vector<std::string>{folder + "README.txt", folder + "ftp.log",
                                        folder + "orvelle-cli.exe", folder + "orvelle.exe"}));
}

// Changes the real machine. After setup succeeds the checks are EXPECTs, so a failed one still
// lets the uninstaller run; a leftover folder would stop the next run at its first assertion.
TEST(WindowsInstallerTest, InstallsSilentlyAndTheUninstallerRemovesEverything) {
    const std::wstring folder = KnownFolder(FOLDERID_ProgramFiles) + L"\\Orvelle";
    const std::wstring menu = KnownFolder(FOLDERID_CommonPrograms) + L"\\Orvelle";
    ASSERT_FALSE(FileExists(folder)) << "installed before the test";

    const CRunResult setup = RunProgram(kSetup, {L"/S"});
    ASSERT_EQ(setup.status, 0u);
    for (const wchar_t* name : {L"orvelle.exe", L"orvelle-cli.exe", L"README.txt",
                                L"examples\\ftp.log", L"uninstall.exe"})
        EXPECT_TRUE(FileExists(folder + L"\\" + name)) << Utf8(name);
    EXPECT_TRUE(FileExists(menu + L"\\Orvelle.lnk"));
    EXPECT_EQ(RegistryText(L"DisplayName"), L"Orvelle 1.1");
    // The path is quoted because the Program Files folder has a blank in its name.
    EXPECT_EQ(RegistryText(L"UninstallString"), L"\"" + folder + L"\\uninstall.exe\"");

    // The installed program works on its own, on the installed sample.
    const CRunResult installed = RunProgram(folder + L"\\orvelle-cli.exe",
                                            {L"-q", L"--save-names", L"examples\\ftp.log"}, folder);
    // The freshly built program runs in the same folder, so the relative path names the installed
    // sample for both and only the written time may differ.
    const CRunResult built =
        RunProgram(kCli, {L"-q", L"--save-names", L"examples\\ftp.log"}, folder);
    EXPECT_EQ(installed.status, 0u) << installed.err;
    // Without this, two equally empty outputs would count as a match.
    EXPECT_NE(installed.out.find("Site : "), std::string::npos);
    EXPECT_EQ(WithoutWrittenTime(installed.out), WithoutWrittenTime(built.out));

    // The uninstaller runs on from a copy of itself, so that it can remove its own file.
    const CRunResult uninstall = RunProgram(folder + L"\\uninstall.exe", {L"/S"});
    EXPECT_EQ(uninstall.status, 0u);
    // The copy removes the registry key last, after the folder: wait for all three.
    WaitFor([&] {
        return !FileExists(folder) && !FileExists(menu) && RegistryText(L"DisplayName").empty();
    });
    // The result of the wait is not used: after a timeout these checks show which of the three is
    // left.
    EXPECT_FALSE(FileExists(folder)) << "left behind: " << Utf8(folder);
    EXPECT_FALSE(FileExists(menu));
    EXPECT_EQ(RegistryText(L"DisplayName"), L"");
}

} // namespace
} // namespace orvelle::wintest
