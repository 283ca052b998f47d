// The EtherCAT device-description database: every "*.xml" of one directory read into lists of
// vendors, groups and devices, kept in a cache file so that a later start parses one file
// instead of all; sync managers, PDOs and entries of one device loaded on demand.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "zmu/diagtool/esi/records.h"
#include "zmu/diagtool/esi/xmlinput.h"

namespace zmu::diagtool::esi {

// What an open shows while it works: the progress label, the file label and the progress bar
// of the page. Every call may be ignored.
class OpenObserver {
  public:
    virtual ~OpenObserver() = default;
    virtual void ProgressText(const std::string& /*text*/) {}
    virtual void FileText(const std::string& /*text*/) {}
    virtual void Bar(int /*maximum*/, int /*position*/) {}
};

inline constexpr const char* kProcessingCacheText = "Processing cache ...";
inline constexpr const char* kRebuildingText = "Rebuilding EtherCAT device description cache ";
inline constexpr const char* kNoXmlFilesText = "No xml files found in: ";
// The line that names a skipped description file: this text, the path, ": " and the reason.
inline constexpr const char* kSkippedFileText = "Skipped EtherCAT device description file ";
// Records (vendors, groups, devices, hidden types) one description file may hold; a file with
// more is skipped whole.
inline constexpr std::size_t kMaxRecordsPerFile = 10000;
// What one folder may hold, all its description files together: files (in name order; the
// rest are skipped), bytes of description text and records (a file that would carry the folder
// over either is skipped whole). They bound the time and the memory of an open.
inline constexpr std::size_t kMaxFolderFiles = 4096;
inline constexpr std::uint64_t kMaxFolderBytes = std::uint64_t{256} << 20;
inline constexpr std::size_t kMaxFolderRecords = 5 * kMaxRecordsPerFile;
// The error text of an open that ran out of memory (the folder follows).
inline constexpr const char* kOutOfMemoryText =
    "Not enough memory to read the EtherCAT device descriptions in: ";
// Lines of the directory list kept (the oldest go first).
inline constexpr std::size_t kDirListLines = 2000;

// Where the last open took the database from.
enum class OpenSource { None, Cache, Rebuilt };

// The default description folder: the folder of the settings file followed by "EtherCAT" (the
// settings' key "XML directory" of section "EtherCAT" overrides it; the frame reads that key).
std::string DefaultXmlDirectory(const std::string& settings_folder);

// The cache file of the user: $XDG_DATA_HOME (or ~/.local/share) + "/diagtool/EtherCATCache.xml";
// the folder is created when missing. Empty when neither variable gives a folder.
std::string DefaultCachePath();

class EcXmlDatabase {
  public:
    // The cache file; empty: no cache (every open rebuilds).
    void SetCachePath(std::string path) { cache_path_ = std::move(path); }
    const std::string& CachePath() const { return cache_path_; }
    // Receives the messages for the user: the description files an open skipped (each named once
    // per database, one line each: kSkippedFileText, the path, ": " and the reason), a cache that
    // cannot be written (once per database) or read back.
    void SetNotify(std::function<void(const std::string&)> f) { notify_ = std::move(f); }

    // Opens the database from `dir`; empty on success, else the error text.
    std::string Open(const std::string& dir, OpenObserver* observer = nullptr);
    void Reset();
    void Clear();
    bool Opened() const { return opened_; }
    OpenSource Source() const { return source_; }

    // Parses one description file into the vendor, group, device and hide lists for the current
    // file record (sync managers, PDOs and entries come per device on demand); false when skipped.
    bool ParseFile(const std::string& path, OpenObserver* observer = nullptr);
    // Loads the sync managers, PDOs and entries of one device.
    void LoadDeviceDetails(int device);
    bool DeviceHidden(int device) const;
    // Writes the cache file (temporary file, then rename); false when it cannot be written.
    bool WriteCache(std::string* error = nullptr) const;
    // The cache document as text (what WriteCache writes).
    std::string CacheText() const;

    // Lookups: the record or null.
    const ec_vendor_t* Vendor(int index) const;
    const ec_group_t* Group(int index) const;
    const ec_group_t* Group(std::int32_t vendor_id, std::string_view type) const;
    const ec_slave_t* Device(int index) const;
    ec_slave_t* Device(int index);
    const ec_slave_t* Device(std::uint32_t vendor, std::uint32_t product,
                             std::uint32_t revision) const;
    int DeviceIndex(std::uint32_t vendor, std::uint32_t product, std::uint32_t revision) const;
    const ec_slave_sync_t* DeviceSync(int device, std::uint32_t sync_index) const;
    const ec_slave_sync_pdo_t* DevicePdo(int device, std::uint32_t sync_index,
                                         std::uint16_t pdo_index) const;
    const ec_slave_sync_pdo_entry_t* DeviceEntry(int device, std::uint16_t index,
                                                 std::uint8_t subindex,
                                                 std::uint16_t pdo_index = 0) const;
    const ec_slave_sync_pdo_entry_t* DeviceEntryAt(int device, std::uint32_t pdo_pos,
                                                   std::uint32_t entry_pos,
                                                   std::uint16_t pdo_index = 0) const;

    const std::vector<ec_filename_t>& Files() const { return files_; }
    const std::vector<ec_vendor_t>& Vendors() const { return vendors_; }
    const std::vector<ec_group_t>& Groups() const { return groups_; }
    const std::vector<ec_slave_t>& Devices() const { return devices_; }
    const std::vector<ec_slave_sync_t>& DeviceSyncs() const { return syncs_; }
    const std::vector<ec_slave_sync_pdo_t>& DevicePdos() const { return pdos_; }
    const std::vector<ec_slave_sync_pdo_entry_t>& DeviceEntries() const { return entries_; }
    const std::vector<ec_slave_hidetype_t>& HideTypes() const { return hides_; }
    // The lines of the "XML Dir" list (a bounded tail).
    const std::deque<std::string>& DirList() const { return dir_list_; }

    // A description file the last open skipped, and why ("cannot be read", ...).
    struct SkippedFile {
        std::string path, reason;
    };
    std::vector<SkippedFile> Skipped() const;
    // The description files of the folder the last open found, read or skipped: every "*.xml"
    // that is no folder (counted once, whether it was read, skipped or beyond the folder's bound).
    std::size_t FilesFound() const { return files_found_; }
    // The description files whose descriptions the database holds.
    std::size_t FilesRead() const { return files_.size() - file_skips_.size(); }

    // Sorts and de-duplicates vendors and groups (after loading).
    void SortVendorsAndGroups();

    // The parse state while one file is walked.
    struct ParseState {
        static constexpr int kMaxDepth = 27;
        int depth = 0;
        int path[kMaxDepth + 1] = {};
        int file = -1, vendor = -1, group = -1, device = -1, sync = -1, pdo = -1, entry = -1,
            hide = -1;
        int sync_counter = -1, entry_counter = -1, port_counter = -1;
        std::int32_t name_language = kLanguageEnglish, pdo_language = kLanguageEnglish,
                     entry_language = kLanguageEnglish;
        bool details = false;  // loading one device's details: no new devices or hide records
        bool summary = false;  // loading the lists: no sync, PDO or entry records (on demand only)
        bool cache = false;    // reading the cache: its File elements make the file records
    };

    // What one document may hold: bytes, records, and (the cache) File elements.
    struct DocumentBound {
        std::uint64_t bytes;
        std::size_t records, files;
    };

  private:
    friend struct Walker;
    struct ScannedFile {
        std::string path, modified;
        std::uint64_t bytes = 0;
    };
    // The lists a rebuild parsed, held while the new cache is read back.
    struct Lists {
        std::vector<ec_filename_t> files;
        std::vector<ec_vendor_t> vendors;
        std::vector<ec_group_t> groups;
        std::vector<ec_slave_t> devices;
        std::vector<ec_slave_hidetype_t> hides;
        std::map<int, std::string> file_skips;
    };
    void Scan(const std::string& dir, std::vector<ScannedFile>& out);
    void BoundFolder(const std::string& dir, std::vector<std::string>& names,
                     std::vector<ScannedFile>& out);
    std::string OpenWithin(const std::string& dir, OpenObserver* observer);
    bool CacheMatches(const std::vector<ScannedFile>& scan) const;
    // Reads the cache of a folder of `files` description files into the emptied lists: Loaded, or
    // why not (the lists then hold nothing of it).
    LoadStatus ProcessCache(OpenObserver* observer, std::size_t files);
    void Rebuild(const std::vector<ScannedFile>& scan, OpenObserver* observer);
    void ParseScanned(const ScannedFile& file);
    void ReadBack(OpenObserver* observer);
    Lists TakeLists();
    void PutLists(Lists lists);
    // Parses a document within `bound` into the lists; none of its records stay on failure.
    LoadStatus ParseDocument(const std::string& path, const DocumentBound& bound,
                             OpenObserver* observer);
    void WalkDocument(const pugi::xml_node& root, OpenObserver* observer);
    void Tell(const std::string& message) const;
    void TellSkipped();
    void IndexesChanged();
    void AddDirListBlock(const char* title);
    void AddDirLine(std::string line);

    std::vector<ec_filename_t> files_;
    std::vector<ec_vendor_t> vendors_;
    std::vector<ec_group_t> groups_;
    std::vector<ec_slave_t> devices_;
    std::vector<ec_slave_sync_t> syncs_;
    std::vector<ec_slave_sync_pdo_t> pdos_;
    std::vector<ec_slave_sync_pdo_entry_t> entries_;
    std::vector<ec_slave_hidetype_t> hides_;
    std::deque<std::string> dir_list_;
    ParseState state_;
    bool opened_ = false;
    OpenSource source_ = OpenSource::None;
    std::string cache_path_;
    std::function<void(const std::string&)> notify_;
    bool told_cache_unwritable_ = false;
    // Skipped description files: of the file list by index (the cache keeps these), and of this
    // open's scan that are not in the file list.
    std::map<int, std::string> file_skips_;
    std::vector<SkippedFile> scan_skips_;
    std::set<std::string> told_skips_;
    std::size_t files_found_ = 0;
    // The records of the last document ParseDocument counted (also when it refused them).
    std::size_t last_records_ = 0;
    // Lookup indexes, built when asked and dropped when the lists change: the first group of a
    // vendor id and type, and the identities (vendor, product, revision) that a hide record hides.
    mutable std::unordered_map<std::string, int> group_index_;
    mutable std::size_t groups_indexed_ = 0;
    mutable std::set<std::array<std::uint32_t, 3>> hidden_;
    mutable bool hidden_stale_ = true;
};

// The modification text of a file: UTC date-time with nanoseconds and the size in bytes, so a
// file rewritten within one second still differs; empty when the file cannot be examined.
std::string ModifiedText(const std::string& path);

// The work behind `diagtool --esi-db --esi-dir DIR [--cache FILE]`: opens the database and
// returns the summary line in `out`, or the error text in `err` (exit status 3).
int RunEsiDb(const std::string& dir, const std::string& cache, std::string& out, std::string& err);

}  // namespace zmu::diagtool::esi
