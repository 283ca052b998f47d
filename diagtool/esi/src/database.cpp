/*
 * Builds the in-memory database of the EtherCAT device descriptions in one folder and answers
 * lookups on it. Open scans the folder and takes the cache if it lists the same files in the same
 * state; otherwise it parses the accepted files, writes the cache and reads it back. Either way
 * ParseDocument checks the record count before a Walker fills the shared lists, guided by state_.
 * Devices are referred to by their index in the list, so their order must not change.
 * LoadDeviceDetails reads the sync managers, PDOs and entries of single devices afterwards. Lookup
 * indexes are built on demand and dropped by IndexesChanged.
 */
#include "zmu/diagtool/esi/database.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "walker.h"
#include "zmu/diagtool/esi/xmlinput.h"

namespace zmu::diagtool::esi {

namespace {

// What one description file may hold.
constexpr EcXmlDatabase::DocumentBound kDescriptionBound{kMaxXmlFileSize, kMaxRecordsPerFile, 0};

// Folds only ASCII letters, independent of the locale, so "A.XML" and "a.Xml" both pass. The dot
// is required: "axml" does not pass.
bool EndsWithXml(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view ext = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return ext[0] == '.' && lower(ext[1]) == 'x' && lower(ext[2]) == 'm' && lower(ext[3]) == 'l';
}

// Cuts the text to the N - 1 bytes that a field can hold before comparing. A 70-character ASCII
// type therefore still equals the 63 characters stored in a 64-byte field, where a plain
// comparison would fail.
template <std::size_t N>
bool EqualField(const char (&a)[N], std::string_view b) {
    return Text(a) == b.substr(0, std::min(b.size(), N - 1));
}

}  // namespace

namespace {

// This text is what decides whether a cached file is still current. It is given in UTC so that a
// change of time zone does not invalidate the cache, and it joins nanoseconds and size so that a
// change in either one does. The longest usual result is well below kModifiedSize, so SetText
// stores it uncut.
std::string ModifiedText(const struct stat& st) {
    std::tm tm{};
    gmtime_r(&st.st_mtim.tv_sec, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09ld UTC, %lld bytes",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size));
    return text;
}

}  // namespace

std::string ModifiedText(const std::string& path) {
    struct stat st {};
    // An empty text means that the file could not be examined, for example because it is missing.
    return ::stat(path.c_str(), &st) == 0 ? ModifiedText(st) : std::string();
}

// Adds a slash only where one is needed: "cfg" and "cfg/" both give "cfg/EtherCAT". An empty
// settings folder gives the relative path "EtherCAT" and not one at the root.
std::string DefaultXmlDirectory(const std::string& settings_folder) {
    if (settings_folder.empty() || settings_folder.back() == '/')
        return settings_folder + "EtherCAT";
    return settings_folder + "/EtherCAT";
}

// Takes only absolute paths from the environment and ignores relative ones. With neither variable
// usable the result is empty, and an empty cache_path_ makes OpenWithin and Rebuild work without a
// cache.
std::string DefaultCachePath() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/')
        base = std::string(h) + "/.local/share";
    else
        return {};
    // The call creates one level at a time, so the base has to come before its subfolder. The
    // results are ignored: a folder that exists already is the normal case, and a real failure
    // shows when WriteCache cannot write.
    for (const std::string& dir : {base, base + "/diagtool"}) ::mkdir(dir.c_str(), 0700);
    return base + "/diagtool/EtherCATCache.xml";
}

// ---- Why files are skipped -------------------------------------------------------------------

namespace {

std::string ReasonText(LoadStatus status) {
    struct Row {
        LoadStatus status;
        const char* text;
    };
    // Both texts are static because the static table below keeps pointers into them. The shift
    // turns bytes back into MiB: (32 << 20) >> 20 is 32.
    static const std::string kLarger =
        "larger than " + std::to_string(kMaxXmlFileSize >> 20) + " MiB";
    static const std::string kRecords = "more than " + std::to_string(kMaxRecordsPerFile) +
                                        " records (vendors, groups, devices, hidden types)";
    static const Row kRows[] = {
        {LoadStatus::Unreadable, "cannot be read"},
        {LoadStatus::NotRegular, "not a regular file"},
        {LoadStatus::TooLarge, kLarger.c_str()},
        {LoadStatus::Malformed, "not well-formed XML, or in an encoding that cannot be converted"},
        {LoadStatus::OutOfMemory, "not enough memory to hold it"},
        {LoadStatus::TooManyRecords, kRecords.c_str()},
    };
    for (const Row& r : kRows)
        if (r.status == status) return r.text;
    return {};
}

// Whether a file skipped for this reason stays skipped until its content changes (and with it
// its modified text): only then is it recorded as parsed, so a later start does not read it again.
bool SkippedForItsContent(LoadStatus status) {
    return status == LoadStatus::Malformed || status == LoadStatus::TooManyRecords;
}

}  // namespace

// Joins two sources: files that kept a record and have a reason in file_skips_, and files that
// have no record and are listed in scan_skips_. The index check guards against a reason whose file
// is not in the list. Sorting by path mixes both kinds into one order.
std::vector<EcXmlDatabase::SkippedFile> EcXmlDatabase::Skipped() const {
    std::vector<SkippedFile> out;
    for (const auto& [file, reason] : file_skips_)
        if (file >= 0 && file < static_cast<int>(files_.size()))
            out.push_back({std::string(Text(files_[static_cast<std::size_t>(file)].path)), reason});
    out.insert(out.end(), scan_skips_.begin(), scan_skips_.end());
    std::sort(out.begin(), out.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    return out;
}

void EcXmlDatabase::Tell(const std::string& message) const {
    if (notify_) notify_(message);
}

// Names each skipped file once per database, all in one message.
void EcXmlDatabase::TellSkipped() {
    std::string lines;
    for (const SkippedFile& f : Skipped()) {
        std::string line = kSkippedFileText + f.path + ": " + f.reason;
        // The whole line is remembered, reason included, so a file that is later skipped for a
        // different reason is named again.
        if (!told_skips_.insert(line).second) continue;
        lines += (lines.empty() ? "" : "\n") + line;
    }
    if (!lines.empty()) Tell(lines);
}

// ---- Opening
// -------------------------------------------------------------------------------------

void EcXmlDatabase::Scan(const std::string& dir, std::vector<ScannedFile>& out) {
    // A folder that cannot be opened leaves the result empty, which OpenWithin reports in the same
    // way as a folder without descriptions.
    files_found_ = 0;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (EndsWithXml(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    // The order in which readdir returns names is arbitrary and may differ between runs. Sorting
    // makes the list repeatable, which CacheMatches relies on, and fixes which files fall beyond
    // the folder's bounds.
    std::sort(names.begin(), names.end());
    BoundFolder(dir, names, out);
}

// Examines the files in name order: regular files only (a link is followed; a folder is no file
// and is not named), each within its own bound and the folder's.
void EcXmlDatabase::BoundFolder(const std::string& dir, std::vector<std::string>& names,
                                std::vector<ScannedFile>& out) {
    static const std::string kFilesBound =
        "beyond the folder's bound of " + std::to_string(kMaxFolderFiles) + " description files";
    static const std::string kBytesBound = "beyond the folder's bound of " +
                                           std::to_string(kMaxFolderBytes >> 20) +
                                           " MiB of description files";
    std::uint64_t bytes = 0;
    std::size_t beyond = 0;
    for (std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st {};
        const bool there = ::stat(path.c_str(), &st) == 0;
        // Leaves before files_found_ is raised, so a folder named "old.xml" is neither counted nor
        // reported.
        if (there && S_ISDIR(st.st_mode)) continue;
        ++files_found_;
        // The file's own faults are tested before the folder's bounds, so the more specific reason
        // is the one reported. Exceeding the byte bound does not end the loop: with 10 MiB left, a
        // file of 12 MiB is skipped and a following one of 3 MiB is still taken.
        if (!there)
            scan_skips_.push_back({std::move(path), ReasonText(LoadStatus::Unreadable)});
        else if (!S_ISREG(st.st_mode))
            scan_skips_.push_back({std::move(path), ReasonText(LoadStatus::NotRegular)});
        else if (static_cast<std::uint64_t>(st.st_size) > kMaxXmlFileSize)
            scan_skips_.push_back({std::move(path), ReasonText(LoadStatus::TooLarge)});
        else if (out.size() == kMaxFolderFiles)
            ++beyond;  // counted, named in one line below
        else if (bytes + static_cast<std::uint64_t>(st.st_size) > kMaxFolderBytes)
            scan_skips_.push_back({std::move(path), kBytesBound});
        else {
            // Only accepted files add to the sum, so a skipped file uses up none of the folder's
            // bound.
            bytes += static_cast<std::uint64_t>(st.st_size);
            out.push_back(
                {std::move(path), ModifiedText(st), static_cast<std::uint64_t>(st.st_size)});
        }
    }
    // One entry stands for all files beyond the count, so that a huge folder does not give a huge
    // list. Cutting dir.size() + 1 characters removes the folder and its slash from the last
    // accepted path and leaves the bare file name.
    if (beyond != 0)
        scan_skips_.push_back(
            {dir + "/ (" + std::to_string(beyond) + " more *.xml after " +
                 (out.empty() ? std::string() : out.back().path.substr(dir.size() + 1)) + ")",
             kFilesBound});
}

// Compares by position, which works because both lists come from the same sorted scan order. A
// file added, removed, renamed or modified makes the cache stale as a whole. EqualField is needed
// since the cached fields may hold a path that was cut.
bool EcXmlDatabase::CacheMatches(const std::vector<ScannedFile>& scan) const {
    if (files_.size() != scan.size()) return false;
    for (std::size_t i = 0; i < scan.size(); ++i)
        if (!EqualField(files_[i].path, scan[i].path) ||
            !EqualField(files_[i].modified, scan[i].modified))
            return false;
    return true;
}

// Replaces the lists with the content of the cache; the parameter is the number of files expected
// in it. File elements count as records in a cache, so they are added on top of the record bound:
// for 3 files it is the smaller of 3 * kMaxRecordsPerFile and kMaxFolderRecords, plus 3.
LoadStatus EcXmlDatabase::ProcessCache(OpenObserver* observer, std::size_t files) {
    if (observer) {
        observer->ProgressText(kProcessingCacheText);
        observer->FileText(cache_path_);
    }
    Clear();
    // Has to follow Clear, which resets state_ and would wipe the flag. ParseDocument carries it
    // through its own reset.
    state_.cache = true;
    const LoadStatus status = ParseDocument(
        cache_path_,
        {kMaxCacheFileSize,
         std::min(kMaxRecordsPerFile * std::max<std::size_t>(files, 1), kMaxFolderRecords) + files,
         files},
        observer);
    if (status != LoadStatus::Loaded) Clear();
    SortVendorsAndGroups();
    return status;
}

// Parses one scanned file into a new file record. A file skipped for its content keeps its
// record (the cache says why); one that could not be read leaves none, so the next start finds
// the cache without it and parses it again.
void EcXmlDatabase::ParseScanned(const ScannedFile& scanned) {
    ec_filename_t& f = files_.emplace_back();
    SetText(f.path, scanned.path);
    SetText(f.modified, scanned.modified);
    const int index = static_cast<int>(files_.size()) - 1;
    // Set before parsing because ParseDocument keeps this value when it resets the rest of state_.
    state_.file = index;
    // The folder's records so far: a file that would carry them over the folder's bound is skipped
    // and its record kept with the reason, so that the cache lists the bounded result and the next
    // start of an unchanged folder takes it from there instead of parsing the folder again.
    const std::size_t held = vendors_.size() + groups_.size() + devices_.size() + hides_.size();
    // The test avoids an unsigned wrap when the folder's bound is already reached. Room is then 0,
    // and only a document without any records still loads.
    const std::size_t room = held < kMaxFolderRecords ? kMaxFolderRecords - held : 0;
    DocumentBound bound = kDescriptionBound;
    bound.records = std::min(bound.records, room);
    const LoadStatus status = ParseDocument(scanned.path, bound, nullptr);
    if (status == LoadStatus::Loaded) return;
    // Tells the two record bounds apart by the count that ParseDocument left behind. With 10
    // records of room and a limit of 100 per file, a file of 40 was stopped by the folder's bound,
    // while one of 150 exceeds its own and gets the general reason below.
    if (status == LoadStatus::TooManyRecords && last_records_ <= kMaxRecordsPerFile) {
        static const std::string kRecordsBound =
            "beyond the folder's bound of " + std::to_string(kMaxFolderRecords) +
            " records (vendors, groups, devices, hidden types)";
        file_skips_[index] = kRecordsBound;
        return;
    }
    if (SkippedForItsContent(status)) {
        file_skips_[index] = ReasonText(status);
        return;
    }
    // The record added at the top is still the last one here: an unreadable file adds nothing, and
    // after a failed allocation ParseDocument cuts the lists back to their earlier sizes.
    files_.pop_back();
    scan_skips_.push_back({scanned.path, ReasonText(status)});
}

void EcXmlDatabase::Rebuild(const std::vector<ScannedFile>& scan, OpenObserver* observer) {
    Clear();
    // A file record takes more than 4 KB, so reserving for the whole scan avoids moving them all
    // each time the list grows.
    files_.reserve(scan.size());
    for (std::size_t i = 0; i < scan.size(); ++i) {
        if (observer) {
            observer->ProgressText(kRebuildingText + cache_path_ + " ...");
            observer->FileText(scan[i].path);
            // Both numbers count from 0: five files report positions 0 to 4 with 4 as the end.
            observer->Bar(static_cast<int>(scan.size()) - 1, static_cast<int>(i));
        }
        ParseScanned(scan[i]);
    }
    std::string error;
    // Writes the cache while the lists are still unsorted and complete; ReadBack then sorts what
    // it reads. Without a cache path both this branch and the message below are passed over, and
    // only the sorting remains.
    if (!cache_path_.empty() && WriteCache(&error)) {
        ReadBack(observer);  // the lists hold exactly what the cache holds
        return;
    }
    // No cache: keep what was parsed.
    if (!cache_path_.empty() && !told_cache_unwritable_) {
        told_cache_unwritable_ = true;
        Tell("The EtherCAT device description cache could not be written: " + cache_path_ + " (" +
             error + "). The descriptions are parsed again at the next start.");
    }
    SortVendorsAndGroups();
}

// Reads the cache just written. When it cannot be read, or it no longer lists the files just
// parsed (another process wrote it meanwhile, perhaps for another folder), the parsed lists stay.
void EcXmlDatabase::ReadBack(OpenObserver* observer) {
    // ProcessCache clears the lists, so the parsed ones are moved aside first and can be put back
    // if the cache turns out to be unusable.
    Lists parsed = TakeLists();
    const LoadStatus status = ProcessCache(observer, parsed.files.size());
    bool same = files_.size() == parsed.files.size();
    for (std::size_t i = 0; same && i < files_.size(); ++i)
        same = Text(files_[i].path) == Text(parsed.files[i].path) &&
               Text(files_[i].modified) == Text(parsed.files[i].modified);
    if (status == LoadStatus::Loaded && same) return;
    // The saved lists were taken before any sorting, so they have to go through
    // SortVendorsAndGroups after being put back.
    PutLists(std::move(parsed));
    SortVendorsAndGroups();
    std::string why = "it no longer lists the files just parsed";
    // ReasonText would name the 32 MiB bound of a description file here, but the cache has a bound
    // of its own, 256 MiB.
    if (status == LoadStatus::TooLarge)
        why = "larger than " + std::to_string(kMaxCacheFileSize >> 20) + " MiB";
    else if (status != LoadStatus::Loaded)
        why = ReasonText(status);
    Tell("The EtherCAT device description cache could not be read back: " + cache_path_ + " (" +
         why +
         "). The descriptions just parsed are used; they are parsed again at the next start.");
}

EcXmlDatabase::Lists EcXmlDatabase::TakeLists() {
    Lists l{std::move(files_),   std::move(vendors_), std::move(groups_),
            std::move(devices_), std::move(hides_),   std::move(file_skips_)};
    // A vector that was moved from is valid, but its content is not specified. Clear makes the
    // lists empty for certain and drops the indexes that described them.
    Clear();
    return l;
}

void EcXmlDatabase::PutLists(Lists l) {
    Clear();
    files_ = std::move(l.files);
    vendors_ = std::move(l.vendors);
    groups_ = std::move(l.groups);
    devices_ = std::move(l.devices);
    hides_ = std::move(l.hides);
    file_skips_ = std::move(l.file_skips);
}

std::string EcXmlDatabase::Open(const std::string& dir, OpenObserver* observer) {
    // Opening an open database succeeds at once without looking at the folder again; Reset has to
    // come first if changes are to be picked up. The empty string means success here and in
    // OpenWithin.
    if (opened_) return {};
    // Every list is bounded, but a process under a memory limit may still fail to allocate: the
    // open then holds nothing and says so.
    try {
        return OpenWithin(dir, observer);
    } catch (const std::bad_alloc&) {
        Clear();
        scan_skips_ = {};
        opened_ = false;
        return kOutOfMemoryText + dir;
    }
}

std::string EcXmlDatabase::OpenWithin(const std::string& dir, OpenObserver* observer) {
    scan_skips_.clear();
    std::vector<ScannedFile> scan;
    Scan(dir, scan);
    // Also reached when the folder has description files but each was skipped, so the reasons are
    // told before returning. The database stays closed, and the next Open scans again.
    if (scan.empty()) {
        TellSkipped();
        return kNoXmlFilesText + dir;
    }
    bool valid = false;
    // The order matters: CacheMatches looks at files_, which ProcessCache has only just filled. If
    // the cache is out of date, its records stay in the lists until Rebuild clears them.
    if (!cache_path_.empty() && IsReadableRegularFile(cache_path_, kMaxCacheFileSize))
        valid = ProcessCache(observer, scan.size()) == LoadStatus::Loaded && CacheMatches(scan);
    if (valid) {
        source_ = OpenSource::Cache;
    } else {
        Rebuild(scan, observer);
        source_ = OpenSource::Rebuilt;
    }
    opened_ = true;
    TellSkipped();
    return {};
}

void EcXmlDatabase::Reset() {
    // Has to come before Clear, which keeps the sync managers, PDOs and entries as long as the
    // database counts as open.
    opened_ = false;
    Clear();
}

void EcXmlDatabase::Clear() {
    files_.clear();
    vendors_.clear();
    groups_.clear();
    devices_.clear();
    hides_.clear();
    file_skips_.clear();
    if (!opened_) {
        syncs_.clear();
        pdos_.clear();
        entries_.clear();
    }
    state_ = ParseState{};
    IndexesChanged();
}

// Must be called whenever groups, devices or hidden types are removed, reordered or replaced,
// since both indexes are derived from those lists. They are only emptied here; Group and
// DeviceHidden fill them again when next asked.
void EcXmlDatabase::IndexesChanged() {
    group_index_.clear();
    groups_indexed_ = 0;
    hidden_.clear();
    hidden_stale_ = true;
}

// ---- Parsing
// -------------------------------------------------------------------------------------

namespace {

// The records a walk of the document would open, by the same element names.
struct RecordCounts {
    std::size_t files = 0, vendors = 0, groups = 0, devices = 0, hides = 0;
    // File elements count only in a cache, where each of them becomes a record of its own. For a
    // description file the record is made by ParseScanned, so it is not counted.
    std::size_t Total(bool cache) const {
        return (cache ? files : 0) + vendors + groups + devices + hides;
    }
};

// Counting beforehand lets ParseDocument refuse a document before it has added a single record,
// and reserve the right amount otherwise. The names and nesting must be kept in step with what the
// walk accepts, or the bounds no longer hold. Each comparison adds 0 or 1.
RecordCounts CountRecords(const pugi::xml_node& root) {
    RecordCounts n;
    auto named = [](const pugi::xml_node& e, std::string_view name) {
        return e.type() == pugi::node_element && name == e.name();
    };
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        n.files += named(c, "File");
        n.vendors += named(c, "Vendor");
        if (!named(c, "Descriptions")) continue;
        for (pugi::xml_node list = c.first_child(); list; list = list.next_sibling()) {
            const bool groups = named(list, "Groups"), devices = named(list, "Devices");
            for (pugi::xml_node r = list.first_child(); r && (groups || devices);
                 r = r.next_sibling()) {
                n.groups += groups && named(r, "Group");
                if (!devices || !named(r, "Device")) continue;
                ++n.devices;
                for (pugi::xml_node h = r.first_child(); h; h = h.next_sibling())
                    n.hides += named(h, "HideType");
            }
        }
    }
    return n;
}

// The sync managers, PDOs and entries of a Device element.
std::size_t DetailRecords(const pugi::xml_node& device) {
    // Counts PDOs together with their entries: a device with 4 Sm elements and 2 PDOs of 3 entries
    // each gives 4 + 2 + 6 = 12. Nodes that are not elements get an empty name and match nothing.
    std::size_t n = 0;
    for (pugi::xml_node c = device.first_child(); c; c = c.next_sibling()) {
        const std::string_view name = c.type() == pugi::node_element ? c.name() : "";
        n += name == "Sm";
        if (name != "RxPdo" && name != "TxPdo") continue;
        ++n;
        for (pugi::xml_node e = c.first_child(); e; e = e.next_sibling())
            n += e.type() == pugi::node_element && std::string_view(e.name()) == "Entry";
    }
    return n;
}

// Room in a list for `more` records (no repeated moves of big records).
template <typename T>
void Room(std::vector<T>& list, std::size_t more) {
    // At least doubles the capacity when it has to grow, so that many small files do not each
    // cause a move. With capacity 100, 90 records and 20 more, 110 is too many and the list
    // reserves the larger of 110 and 200.
    if (list.size() + more > list.capacity())
        list.reserve(std::max(list.size() + more, 2 * list.capacity()));
}

}  // namespace

LoadStatus EcXmlDatabase::ParseDocument(const std::string& path, const DocumentBound& bound,
                                        OpenObserver* observer) {
    // The sizes before parsing, kept so that a failed allocation halfway through can be undone.
    const std::size_t sizes[] = {files_.size(), vendors_.size(), groups_.size(), devices_.size(),
                                 hides_.size()};
    try {
        pugi::xml_document doc;
        if (const LoadStatus s = LoadXmlFile(path, doc, bound.bytes); s != LoadStatus::Loaded)
            return s;
        const RecordCounts n = CountRecords(doc.document_element());
        // Stored before the test because ParseScanned needs the count of a refused document to
        // choose the reason.
        last_records_ = n.Total(state_.cache);
        if (n.Total(state_.cache) > bound.records || (state_.cache && n.files > bound.files))
            return LoadStatus::TooManyRecords;
        Room(files_, state_.cache ? n.files : 0);
        Room(vendors_, n.vendors);
        Room(groups_, n.groups);
        Room(devices_, n.devices);
        Room(hides_, n.hides);
        // These two values come from the caller and must survive the reset, which clears whatever
        // an earlier document left in state_.
        const int file = state_.file;
        const bool cache = state_.cache;
        state_ = ParseState{};
        state_.file = file;
        state_.cache = cache;
        state_.summary = true;
        WalkDocument(doc.document_element(), observer);
        return LoadStatus::Loaded;
    } catch (const std::bad_alloc&) {
        // Each list is at least as long as it was at the start, so resize only cuts off the new
        // records and needs no memory itself. The indexes are dropped since they could name
        // records that are gone.
        files_.resize(sizes[0]);
        vendors_.resize(sizes[1]);
        groups_.resize(sizes[2]);
        devices_.resize(sizes[3]);
        hides_.resize(sizes[4]);
        IndexesChanged();
        return LoadStatus::OutOfMemory;
    }
}

void EcXmlDatabase::WalkDocument(const pugi::xml_node& root, OpenObserver* observer) {
    IndexesChanged();
    Walker w{*this, state_};
    // Without an observer the children are walked in one call. The other branch walks the same
    // elements one at a time, only to report progress between them.
    if (observer == nullptr) {
        w.WalkChildren(root);
        return;
    }
    // The progress bar follows the root's direct children.
    int count = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        count += c.type() == pugi::node_element;
    int index = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        observer->Bar(count - 1, index++);
        w.WalkElement(c);
    }
}

// Adds the file's records to the lists as they are: it does not clear, sort or touch the cache.
// False means that the file gave no records, whatever the reason.
bool EcXmlDatabase::ParseFile(const std::string& path, OpenObserver* observer) {
    state_.cache = false;
    return ParseDocument(path, kDescriptionBound, observer) == LoadStatus::Loaded;
}

// Reads the device's description file again, since the cache holds only a summary, and loads the
// details of the first element that matches type, product code, revision and name. A device
// already loaded returns at once. On failure details_loaded stays 0, so a later call tries again.
void EcXmlDatabase::LoadDeviceDetails(int device) {
    ec_slave_t* d = Device(device);
    if (d == nullptr || d->details_loaded || d->file < 0 ||
        d->file >= static_cast<int>(files_.size()))
        return;
    pugi::xml_document doc;
    if (LoadXmlFile(std::string(Text(files_[static_cast<std::size_t>(d->file)].path)), doc) !=
        LoadStatus::Loaded)
        return;
    const pugi::xml_node devices = doc.document_element().child("Descriptions").child("Devices");
    for (pugi::xml_node e = devices.child("Device"); e; e = e.next_sibling("Device")) {
        const pugi::xml_node type = e.child("Type"), name = e.child("Name");
        if (!type || !name) break;
        // The name may be in a CDATA section, as the cache writer itself produces; that node is
        // preferred, and plain text is used without one.
        const pugi::xml_node cdata =
            name.find_child([](pugi::xml_node n) { return n.type() == pugi::node_cdata; });
        const std::string_view name_text = cdata ? cdata.value() : name.child_value();
        if (!EqualField(d->type, type.child_value()) ||
            ParseNumber(type.attribute("ProductCode").value()) != d->master.product_code ||
            ParseNumber(type.attribute("RevisionNo").value()) != d->master.revision_number ||
            !EqualField(d->master.name, name_text))
            continue;
        if (DetailRecords(e) > kMaxRecordsPerFile) return;  // its details stay unloaded
        state_ = ParseState{};
        state_.details = true;
        state_.device = device;
        state_.file = d->file;
        Walker w{*this, state_};
        // The walk starts inside the Device element and not at the root, so the walker has to be
        // told the three elements above it.
        const int path[] = {kElDescriptions, kElDevices, kElDevice};
        w.SetPath(path, 3);
        w.WalkChildren(e);
        // Looks the device up by index again because an index, unlike the pointer d, stays good
        // even if the list has moved. The flag is set only once the walk is complete.
        Device(device)->details_loaded = 1;
        return;
    }
}

// ---- Hidden devices and lookups ---------------------------------------------------------------

bool EcXmlDatabase::DeviceHidden(int device) const {
    // A device is hidden when a device of the same vendor and product code lists its revision. If
    // revision 3 of a product has a hidden type with revision 2, the set holds that vendor, that
    // product and 2, and the device with revision 2 is hidden. The set is built at the first
    // question after a change and reused from then on.
    const ec_slave_t* d = Device(device);
    if (d == nullptr) return false;
    if (hidden_stale_) {
        hidden_.clear();
        for (const ec_slave_hidetype_t& h : hides_)
            if (const ec_slave_t* owner = Device(h.device))
                hidden_.insert({owner->master.vendor_id, owner->master.product_code,
                                static_cast<std::uint32_t>(h.revision)});
        hidden_stale_ = false;
    }
    return hidden_.count({d->master.vendor_id, d->master.product_code, d->master.revision_number}) >
           0;
}

template <typename T>
const T* AtIndex(const std::vector<T>& v, int i) {
    // A negative index or one past the end gives null, so the -1 from DeviceIndex can be passed
    // straight on. The pointer holds only until the list changes.
    return i >= 0 && i < static_cast<int>(v.size()) ? &v[static_cast<std::size_t>(i)] : nullptr;
}
const ec_vendor_t* EcXmlDatabase::Vendor(int index) const {
    return AtIndex(vendors_, index);
}
const ec_group_t* EcXmlDatabase::Group(int index) const {
    return AtIndex(groups_, index);
}
const ec_slave_t* EcXmlDatabase::Device(int index) const {
    return AtIndex(devices_, index);
}
ec_slave_t* EcXmlDatabase::Device(int index) {
    return const_cast<ec_slave_t*>(std::as_const(*this).Device(index));
}

namespace {

// The id goes in as its raw four bytes. This fixed length keeps the id and the type apart without
// a separator, and the key never leaves memory, so byte order does not matter.
std::string GroupIndexKey(std::int32_t vendor_id, std::string_view type) {
    std::string key(reinterpret_cast<const char*>(&vendor_id), sizeof vendor_id);
    return key.append(type);
}

}  // namespace

// The first group of the vendor with the type (compared over the field's length). Groups are only
// appended while files are parsed, so the index takes in the new ones as it is asked.
const ec_group_t* EcXmlDatabase::Group(std::int32_t vendor_id, std::string_view type) const {
    // Continues where the last call stopped, so each group is indexed once. A key that exists
    // already is not replaced by emplace, which is what makes the first group win.
    for (; groups_indexed_ < groups_.size(); ++groups_indexed_) {
        const ec_group_t& g = groups_[groups_indexed_];
        group_index_.emplace(GroupIndexKey(g.vendor_id, Text(g.type)),
                             static_cast<int>(groups_indexed_));
    }
    const std::string_view field =
        type.substr(0, std::min<std::size_t>(type.size(), kTextSize - 1));
    const auto it = group_index_.find(GroupIndexKey(vendor_id, field));
    return it != group_index_.end() ? &groups_[static_cast<std::size_t>(it->second)] : nullptr;
}

int EcXmlDatabase::DeviceIndex(std::uint32_t vendor, std::uint32_t product,
                               std::uint32_t revision) const {
    // Searches from the front, so of several devices with the same three numbers the first is
    // returned; -1 means none.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const auto& m = devices_[i].master;
        if (m.vendor_id == vendor && m.product_code == product && m.revision_number == revision)
            return static_cast<int>(i);
    }
    return -1;
}
const ec_slave_t* EcXmlDatabase::Device(std::uint32_t vendor, std::uint32_t product,
                                        std::uint32_t revision) const {
    return Device(DeviceIndex(vendor, product, revision));
}

const ec_slave_sync_t* EcXmlDatabase::DeviceSync(int device, std::uint32_t sync_index) const {
    for (const ec_slave_sync_t& s : syncs_)
        if (s.slave == device && s.master.sync_index == sync_index) return &s;
    return nullptr;
}
const ec_slave_sync_pdo_t* EcXmlDatabase::DevicePdo(int device, std::uint32_t sync_index,
                                                    std::uint16_t pdo_index) const {
    // The sync manager is part of the match, so the same PDO index under two sync managers gives
    // two separate records.
    for (const ec_slave_sync_pdo_t& p : pdos_)
        if (p.device == device && p.master.sync_index == sync_index && p.master.index == pdo_index)
            return &p;
    return nullptr;
}
const ec_slave_sync_pdo_entry_t* EcXmlDatabase::DeviceEntry(int device, std::uint16_t index,
                                                            std::uint8_t subindex,
                                                            std::uint16_t pdo_index) const {
    // A pdo_index of 0 leaves the PDO open, and the first entry with this index and subindex is
    // returned, whichever PDO it belongs to. DeviceEntryAt treats 0 in the same way.
    for (const ec_slave_sync_pdo_entry_t& e : entries_)
        if (e.device == device && e.master.index == index && e.master.subindex == subindex &&
            (pdo_index == 0 || e.pdo_index == pdo_index))
            return &e;
    return nullptr;
}
const ec_slave_sync_pdo_entry_t* EcXmlDatabase::DeviceEntryAt(int device, std::uint32_t pdo_pos,
                                                              std::uint32_t entry_pos,
                                                              std::uint16_t pdo_index) const {
    for (const ec_slave_sync_pdo_entry_t& e : entries_)
        if (e.device == device && e.master.pdo_pos == pdo_pos && e.master.entry_pos == entry_pos &&
            (pdo_index == 0 || e.pdo_index == pdo_index))
            return &e;
    return nullptr;
}

// ---- Sorting ------------------------------------------------------------------------------------

void EcXmlDatabase::AddDirLine(std::string line) {
    // Keeps only the newest kDirListLines lines, dropping the oldest from the front.
    dir_list_.push_back(std::move(line));
    while (dir_list_.size() > kDirListLines) dir_list_.pop_front();
}

void EcXmlDatabase::AddDirListBlock(const char* title) {
    const std::string rule(147, '-');
    AddDirLine(rule);
    AddDirLine(title);
    AddDirLine(rule);
    for (const ec_group_t& g : groups_)
        AddDirLine(std::string(Text(g.name)) + "_" + std::to_string(g.image_size) + "_" +
                   std::string(Text(g.image_name)) + "_so_" + std::to_string(g.sort_order));
}

namespace {

// The clamp keeps strnlen within image_data whatever the size field says. The data counts only up
// to its first zero byte: name "A", size 3 and bytes 42 4D 00 give "A_3_BM".
std::string GroupKey(const ec_group_t& g) {
    const auto n = static_cast<std::size_t>(std::clamp(g.image_size, 0, kGroupImageSize));
    const auto* data = reinterpret_cast<const char*>(g.image_data);
    return std::string(Text(g.name)) + "_" + std::to_string(g.image_size) + "_" +
           std::string(data, strnlen(data, n));
}
// Joins number and name into one text key. A group without a sort order, named "IO", becomes
// "9999IO" and comes after one with order 100, whose key starts with "100".
std::string OrderKey(const ec_group_t& g) {
    return std::to_string(g.sort_order == 0 ? 9999 : g.sort_order) + std::string(Text(g.name));
}

// Sorts `v` by `key` (computed once per record) with `less`, stable; the records move in place
// along the cycles of the permutation (no second copy of the big records).
template <typename T, typename K, typename Less>
void SortByKey(std::vector<T>& v, K key, Less less) {
    // After sorting, the second number at position i is the old place of the record that belongs
    // at i. For C, A, B the numbers are 1, 2, 0: C is held aside, A moves to 0, B to 1, and C goes
    // into the gap at 2. Records are copied with memcpy, so T must be a plain struct without owned
    // memory.
    std::vector<std::pair<decltype(key(v[0])), std::size_t>> keys;
    keys.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) keys.emplace_back(key(v[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<bool> done(v.size());
    T held;
    for (std::size_t start = 0; start < v.size(); ++start) {
        // Skips records that an earlier cycle has placed and those that are already where they
        // belong.
        if (done[start] || keys[start].second == start) continue;
        std::memcpy(&held, &v[start], sizeof(T));
        std::size_t at = start;
        for (std::size_t from = keys[at].second; from != start; from = keys[at].second) {
            std::memcpy(&v[at], &v[from], sizeof(T));
            done[at] = true;
            at = from;
        }
        std::memcpy(&v[at], &held, sizeof(T));
        done[at] = true;
    }
}

}  // namespace

// Drops the indexes first, since positions change. Only vendors and groups may be reordered: they
// are found by id, type or name, while hidden types and details refer to devices by index.
void EcXmlDatabase::SortVendorsAndGroups() {
    IndexesChanged();
    if (!vendors_.empty()) {
        // Two stable sorts work together: the first puts larger images in front, the second orders
        // by id and keeps that order among equal ids. Of two records for vendor 2 with image sizes
        // 0 and 584, the one with 584 comes first and is the one that unique keeps.
        SortByKey(
            vendors_, [](const ec_vendor_t& v) { return v.image_size; }, std::greater<>());
        SortByKey(
            vendors_, [](const ec_vendor_t& v) { return v.id; }, std::less<>());
        vendors_.erase(
            std::unique(vendors_.begin(), vendors_.end(),
                        [](const ec_vendor_t& a, const ec_vendor_t& b) { return a.id == b.id; }),
            vendors_.end());
    }
    AddDirListBlock("Start");
    if (groups_.empty()) return;
    // The descending order puts a group with a 584-byte picture before one of the same name with
    // size 0, so the step that removes repeated names below keeps the one with the picture.
    SortByKey(groups_, GroupKey, std::greater<>());
    AddDirListBlock("Sorting Names");
    groups_.erase(std::unique(groups_.begin(), groups_.end(),
                              [](const ec_group_t& a, const ec_group_t& b) {
                                  return Text(a.name) == Text(b.name);
                              }),
                  groups_.end());
    AddDirListBlock("Removed duplicates");
    // The order by key above served only to remove duplicates; this sort sets the final one.
    SortByKey(groups_, OrderKey, std::less<>());
    AddDirListBlock("Sorted final");
}

}  // namespace zmu::diagtool::esi
