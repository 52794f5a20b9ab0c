// The statistics of one run: the open connections, the totals per site and,
// per site, the tallies of downloaded file names. Each list owns its records;
// whoever removes a record from a list owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvelle {

// An open connection.
struct CConnectionEntry {
    CConnectionEntry(std::int32_t number, std::string_view address)
        : m_number(number), m_address(address) {}

    std::int32_t m_number;
    std::string m_address; // empty when the entry only serves as a search record
};

// One downloaded file name of one site.
struct CFileTally {
    explicit CFileTally(std::string_view name) : m_name(name) {}

    std::string m_name;
    mutable std::uint32_t m_count = 1; // not part of the ordering
};

// Tallies in ascending byte order of their names, at most one per name.
struct CFileTallyOrder {
    using is_transparent = void;
    bool operator()(const CFileTally& a, const CFileTally& b) const noexcept {
        return a.m_name < b.m_name;
    }
    bool operator()(const CFileTally& a, std::string_view b) const noexcept {
        return std::string_view(a.m_name) < b;
    }
    bool operator()(std::string_view a, const CFileTally& b) const noexcept {
        return a < std::string_view(b.m_name);
    }
};

class CFile;

// The totals of one site.
class CSiteStats {
public:
    using FileList = std::set<CFileTally, CFileTallyOrder>;

    explicit CSiteStats(std::string_view address) : m_address(address) {}

    // Counts one download of `name`.
    void AddFile(std::string_view name);
    // Writes the file section of this site into the report and empties
    // m_files; false when writing failed.
    bool WriteFileList(CFile& file);

    const std::string m_address;
    double m_kbDownloaded = 0.0;
    double m_kbUploaded = 0.0;
    std::uint32_t m_visitors = 0;  // not anonymous
    std::uint32_t m_anonymous = 0; // anonymous, or closed before logging in
    FileList m_files;
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Open connections by number.
class CConnectionList {
public:
    CConnectionEntry* Find(std::int32_t number) noexcept;
    void Add(std::unique_ptr<CConnectionEntry> entry);
    std::unique_ptr<CConnectionEntry> Remove(std::int32_t number);
    // Takes every entry out, in no particular order.
    std::vector<std::unique_ptr<CConnectionEntry>> RemoveAll();
    std::size_t GetCount() const noexcept { return m_entries.size(); }
    bool IsEmpty() const noexcept { return m_entries.empty(); }

private:
    std::unordered_map<std::int32_t, std::unique_ptr<CConnectionEntry>> m_entries;
};

// Site records, newest first, found by address.
class CSiteList {
public:
    CSiteStats* Find(std::string_view address) noexcept;
    // Adds a record for a new address at the head.
    void AddHead(std::unique_ptr<CSiteStats> site);
    // Takes the head record (the newest) out; the list must not be empty.
    std::unique_ptr<CSiteStats> RemoveHead();
    std::size_t GetCount() const noexcept { return m_sites.size(); }
    bool IsEmpty() const noexcept { return m_sites.empty(); }
    // The record at `index` from the head.
    const CSiteStats& GetAt(std::size_t index) const {
        return *m_sites[m_sites.size() - 1 - index];
    }

private:
    std::vector<std::unique_ptr<CSiteStats>> m_sites; // oldest first: the head is the back
    std::unordered_map<std::string_view, CSiteStats*, StringHash, std::equal_to<>> m_byAddress;
};

} // namespace orvelle
