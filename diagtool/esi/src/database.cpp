#include "zmu/diagtool/esi/database.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "walker.h"
#include "zmu/diagtool/esi/xmlinput.h"

namespace zmu::diagtool::esi {

namespace {

bool EndsWithXml(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view ext = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return ext[0] == '.' && lower(ext[1]) == 'x' && lower(ext[2]) == 'm' && lower(ext[3]) == 'l';
}

template <std::size_t N>
bool EqualField(const char (&a)[N], std::string_view b) {
    return Text(a) == b.substr(0, std::min(b.size(), N - 1));
}

}  // namespace

namespace {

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
    return ::stat(path.c_str(), &st) == 0 ? ModifiedText(st) : std::string();
}

std::string DefaultXmlDirectory(const std::string& settings_folder) {
    if (settings_folder.empty() || settings_folder.back() == '/') return settings_folder + "EtherCAT";
    return settings_folder + "/EtherCAT";
}

std::string DefaultCachePath() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/')
        base = std::string(h) + "/.local/share";
    else
        return {};
    for (const std::string& dir : {base, base + "/diagtool"}) ::mkdir(dir.c_str(), 0700);
    return base + "/diagtool/EtherCATCache.xml";
}

// ---- Opening -------------------------------------------------------------------------------------

bool EcXmlDatabase::Scan(const std::string& dir, std::vector<ScannedFile>& out) const {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) {
        if (!EndsWithXml(e->d_name)) continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st {};
        // Regular files only (a link is followed): no FIFO, device, folder or oversized file.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) > kMaxXmlFileSize)
            continue;
        out.push_back({std::move(path), ModifiedText(st)});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; });
    return true;
}

bool EcXmlDatabase::CacheMatches(const std::vector<ScannedFile>& scan) const {
    if (files_.size() != scan.size()) return false;
    for (std::size_t i = 0; i < scan.size(); ++i)
        if (!EqualField(files_[i].path, scan[i].path) || !EqualField(files_[i].modified, scan[i].modified))
            return false;
    return true;
}

void EcXmlDatabase::ProcessCache(OpenObserver* observer) {
    if (observer) {
        observer->ProgressText(kProcessingCacheText);
        observer->FileText(cache_path_);
    }
    Clear();
    ParseFile(cache_path_, observer);
    SortVendorsAndGroups();
}

void EcXmlDatabase::Rebuild(const std::vector<ScannedFile>& scan, OpenObserver* observer) {
    Clear();
    files_.reserve(scan.size());
    for (std::size_t i = 0; i < scan.size(); ++i) {
        if (observer) {
            observer->ProgressText(kRebuildingText + cache_path_ + " ...");
            observer->FileText(scan[i].path);
            observer->Bar(static_cast<int>(scan.size()) - 1, static_cast<int>(i));
        }
        ec_filename_t& f = files_.emplace_back();
        SetText(f.path, scan[i].path);
        SetText(f.modified, scan[i].modified);
        state_.file = static_cast<int>(files_.size()) - 1;
        ParseFile(scan[i].path);
    }
    std::string error;
    if (!cache_path_.empty() && WriteCache(&error)) {
        ProcessCache(observer);  // the lists hold exactly what the cache holds
        return;
    }
    // No cache: keep what was parsed.
    if (!cache_path_.empty() && !told_cache_unwritable_ && notify_) {
        told_cache_unwritable_ = true;
        notify_("The EtherCAT device description cache could not be written: " + cache_path_ +
                " (" + error + "). The descriptions are parsed again at the next start.");
    }
    SortVendorsAndGroups();
}

std::string EcXmlDatabase::Open(const std::string& dir, OpenObserver* observer) {
    if (opened_) return {};
    std::vector<ScannedFile> scan;
    Scan(dir, scan);
    if (scan.empty()) return kNoXmlFilesText + dir;
    bool valid = false;
    if (!cache_path_.empty() && IsReadableRegularFile(cache_path_)) {
        ProcessCache(observer);
        valid = CacheMatches(scan);
    }
    if (valid) {
        source_ = OpenSource::Cache;
    } else {
        Rebuild(scan, observer);
        source_ = OpenSource::Rebuilt;
    }
    opened_ = true;
    return {};
}

void EcXmlDatabase::Reset() {
    opened_ = false;
    Clear();
}

void EcXmlDatabase::Clear() {
    files_.clear();
    vendors_.clear();
    groups_.clear();
    devices_.clear();
    hides_.clear();
    if (!opened_) {
        syncs_.clear();
        pdos_.clear();
        entries_.clear();
    }
    state_ = ParseState{};
}

// ---- Parsing -------------------------------------------------------------------------------------

void EcXmlDatabase::ReserveFor(const pugi::xml_node& root) {
    std::size_t files = 0, vendors = 0, groups = 0, devices = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        const std::string_view name = c.name();
        files += name == "File";
        vendors += name == "Vendor";
        if (name != "Descriptions") continue;
        for (pugi::xml_node g = c.child("Groups").first_child(); g; g = g.next_sibling()) ++groups;
        for (pugi::xml_node d = c.child("Devices").first_child(); d; d = d.next_sibling()) ++devices;
    }
    auto room = [](auto& list, std::size_t more) {
        if (list.size() + more > list.capacity()) list.reserve(std::max(list.size() + more, 2 * list.capacity()));
    };
    room(files_, files);
    room(vendors_, vendors);
    room(groups_, groups);
    room(devices_, devices);
}

void EcXmlDatabase::WalkDocument(const pugi::xml_node& root, OpenObserver* observer) {
    ReserveFor(root);
    Walker w{*this, state_};
    if (observer == nullptr) {
        w.WalkChildren(root);
        return;
    }
    // The progress bar follows the root's direct children.
    int count = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) count += c.type() == pugi::node_element;
    int index = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        observer->Bar(count - 1, index++);
        w.WalkElement(c);
    }
}

bool EcXmlDatabase::ParseFile(const std::string& path, OpenObserver* observer) {
    pugi::xml_document doc;
    if (!LoadXmlFile(path, doc)) return false;
    const int file = state_.file;
    state_ = ParseState{};
    state_.file = file;
    state_.summary = true;
    WalkDocument(doc.document_element(), observer);
    return true;
}

void EcXmlDatabase::LoadDeviceDetails(int device) {
    ec_slave_t* d = Device(device);
    if (d == nullptr || d->details_loaded || d->file < 0 || d->file >= static_cast<int>(files_.size())) return;
    pugi::xml_document doc;
    if (!LoadXmlFile(std::string(Text(files_[static_cast<std::size_t>(d->file)].path)), doc)) return;
    const pugi::xml_node devices = doc.document_element().child("Descriptions").child("Devices");
    for (pugi::xml_node e = devices.child("Device"); e; e = e.next_sibling("Device")) {
        const pugi::xml_node type = e.child("Type"), name = e.child("Name");
        if (!type || !name) break;
        const pugi::xml_node cdata = name.find_child([](pugi::xml_node n) { return n.type() == pugi::node_cdata; });
        const std::string_view name_text = cdata ? cdata.value() : name.child_value();
        if (!EqualField(d->type, type.child_value()) ||
            ParseNumber(type.attribute("ProductCode").value()) != d->master.product_code ||
            ParseNumber(type.attribute("RevisionNo").value()) != d->master.revision_number ||
            !EqualField(d->master.name, name_text))
            continue;
        state_ = ParseState{};
        state_.details = true;
        state_.device = device;
        state_.file = d->file;
        Walker w{*this, state_};
        const int path[] = {kElDescriptions, kElDevices, kElDevice};
        w.SetPath(path, 3);
        w.WalkChildren(e);
        Device(device)->details_loaded = 1;
        return;
    }
}

// ---- Hidden devices and lookups ---------------------------------------------------------------

bool EcXmlDatabase::DeviceHidden(int device) const {
    const ec_slave_t* d = Device(device);
    if (d == nullptr) return false;
    for (const ec_slave_hidetype_t& h : hides_) {
        const ec_slave_t* owner = Device(h.device);
        if (owner != nullptr && owner->master.vendor_id == d->master.vendor_id &&
            owner->master.product_code == d->master.product_code &&
            static_cast<std::uint32_t>(h.revision) == d->master.revision_number)
            return true;
    }
    return false;
}

template <typename T>
const T* AtIndex(const std::vector<T>& v, int i) {
    return i >= 0 && i < static_cast<int>(v.size()) ? &v[static_cast<std::size_t>(i)] : nullptr;
}
const ec_vendor_t* EcXmlDatabase::Vendor(int index) const { return AtIndex(vendors_, index); }
const ec_group_t* EcXmlDatabase::Group(int index) const { return AtIndex(groups_, index); }
const ec_slave_t* EcXmlDatabase::Device(int index) const { return AtIndex(devices_, index); }
ec_slave_t* EcXmlDatabase::Device(int index) {
    return const_cast<ec_slave_t*>(std::as_const(*this).Device(index));
}

const ec_group_t* EcXmlDatabase::Group(std::int32_t vendor_id, std::string_view type) const {
    for (const ec_group_t& g : groups_)
        if (g.vendor_id == vendor_id && EqualField(g.type, type)) return &g;
    return nullptr;
}

int EcXmlDatabase::DeviceIndex(std::uint32_t vendor, std::uint32_t product, std::uint32_t revision) const {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const auto& m = devices_[i].master;
        if (m.vendor_id == vendor && m.product_code == product && m.revision_number == revision)
            return static_cast<int>(i);
    }
    return -1;
}
const ec_slave_t* EcXmlDatabase::Device(std::uint32_t vendor, std::uint32_t product, std::uint32_t revision) const {
    return Device(DeviceIndex(vendor, product, revision));
}

const ec_slave_sync_t* EcXmlDatabase::DeviceSync(int device, std::uint32_t sync_index) const {
    for (const ec_slave_sync_t& s : syncs_)
        if (s.slave == device && s.master.sync_index == sync_index) return &s;
    return nullptr;
}
const ec_slave_sync_pdo_t* EcXmlDatabase::DevicePdo(int device, std::uint32_t sync_index, std::uint16_t pdo_index) const {
    for (const ec_slave_sync_pdo_t& p : pdos_)
        if (p.device == device && p.master.sync_index == sync_index && p.master.index == pdo_index) return &p;
    return nullptr;
}
const ec_slave_sync_pdo_entry_t* EcXmlDatabase::DeviceEntry(int device, std::uint16_t index, std::uint8_t subindex,
                                                            std::uint16_t pdo_index) const {
    for (const ec_slave_sync_pdo_entry_t& e : entries_)
        if (e.device == device && e.master.index == index && e.master.subindex == subindex &&
            (pdo_index == 0 || e.pdo_index == pdo_index))
            return &e;
    return nullptr;
}
const ec_slave_sync_pdo_entry_t* EcXmlDatabase::DeviceEntryAt(int device, std::uint32_t pdo_pos, std::uint32_t entry_pos,
                                                              std::uint16_t pdo_index) const {
    for (const ec_slave_sync_pdo_entry_t& e : entries_)
        if (e.device == device && e.master.pdo_pos == pdo_pos && e.master.entry_pos == entry_pos &&
            (pdo_index == 0 || e.pdo_index == pdo_index))
            return &e;
    return nullptr;
}

// ---- Sorting ------------------------------------------------------------------------------------

void EcXmlDatabase::AddDirLine(std::string line) {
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

std::string GroupKey(const ec_group_t& g) {
    const auto n = static_cast<std::size_t>(std::clamp(g.image_size, 0, kGroupImageSize));
    const auto* data = reinterpret_cast<const char*>(g.image_data);
    return std::string(Text(g.name)) + "_" + std::to_string(g.image_size) + "_" + std::string(data, strnlen(data, n));
}
std::string OrderKey(const ec_group_t& g) {
    return std::to_string(g.sort_order == 0 ? 9999 : g.sort_order) + std::string(Text(g.name));
}

// Sorts `v` by `key` (computed once per record) with `less`, stable; the records move in place
// along the cycles of the permutation (no second copy of the big records).
template <typename T, typename K, typename Less>
void SortByKey(std::vector<T>& v, K key, Less less) {
    std::vector<std::pair<decltype(key(v[0])), std::size_t>> keys;
    keys.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) keys.emplace_back(key(v[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<bool> done(v.size());
    T held;
    for (std::size_t start = 0; start < v.size(); ++start) {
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

void EcXmlDatabase::SortVendorsAndGroups() {
    if (!vendors_.empty()) {
        SortByKey(vendors_, [](const ec_vendor_t& v) { return v.image_size; }, std::greater<>());
        SortByKey(vendors_, [](const ec_vendor_t& v) { return v.id; }, std::less<>());
        vendors_.erase(std::unique(vendors_.begin(), vendors_.end(),
                                   [](const ec_vendor_t& a, const ec_vendor_t& b) { return a.id == b.id; }),
                       vendors_.end());
    }
    AddDirListBlock("Start");
    if (groups_.empty()) return;
    SortByKey(groups_, GroupKey, std::greater<>());
    AddDirListBlock("Sorting Names");
    groups_.erase(std::unique(groups_.begin(), groups_.end(),
                              [](const ec_group_t& a, const ec_group_t& b) { return Text(a.name) == Text(b.name); }),
                  groups_.end());
    AddDirListBlock("Removed duplicates");
    SortByKey(groups_, OrderKey, std::less<>());
    AddDirListBlock("Sorted final");
}

}  // namespace zmu::diagtool::esi
