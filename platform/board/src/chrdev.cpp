// The board kernel's registry of character devices, /proc entries and sysctl tables.
#include "zmu/board/chrdev.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

namespace zmu::board {

namespace {

// Dynamic majors are handed out from the top down, as the kernel does.
constexpr unsigned kDynamicMajorFirst = 254;
// Inclusive, which leaves 21 dynamic majors. The search counts an unsigned down past this bound,
// so the bound must stay above 0 for the loop to end.
constexpr unsigned kDynamicMajorLast = 234;

// The defaulted comparison orders by class, then major, then minor. That is the order
// device_nodes() lists in, and it lets two classes each have a node for the same numbers.
struct NodeKey {
    std::string cls;
    unsigned major;
    unsigned minor;
    auto operator<=>(const NodeKey&) const = default;
};

// A region with a negative fd still counts as RAM in physical_is_ram(), but remap_pfn_range()
// passes over it because there is nothing to map.
struct PhysicalRegion {
    std::uint64_t physical;
    std::uint64_t size;
    int fd;
    std::uint64_t fd_offset;
};

// One mutex guards all the tables. It is not recursive: the helpers that take a Registry expect it
// to be held already, and no public function here may be called while holding it.
struct Registry {
    std::mutex lock;
    std::map<unsigned, CharDevice> devices;  // by major
    std::set<std::string> classes;
    std::map<NodeKey, std::string> nodes;
    std::vector<PhysicalRegion> memory;
    std::map<std::string, std::pair<unsigned, ProcShow>, std::less<>> proc;
    std::map<int, std::vector<CtlEntry>> tables;
    // Starts at 1 because register_sysctl_table() returns 0 for a refused table.
    int next_table = 1;
};

// Allocated once and never deleted, so calls made during static destruction at exit still find a
// live registry.
Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

// A name may be registered only once, whatever its major; find_chrdev() relies on that to have a
// single answer.
bool MajorFree(const Registry& r, unsigned major, std::string_view name) {
    if (r.devices.count(major) != 0) return false;
    for (const auto& [m, d] : r.devices)
        if (d.name == name) return false;
    return true;
}

bool PathTaken(const Registry& r, std::string_view path) {
    for (const auto& [h, table] : r.tables)
        for (const CtlEntry& e : table)
            if (e.path == path) return true;
    return false;
}

}  // namespace

int register_chrdev_region(unsigned major, unsigned count, const char* name,
                           const FileOperations* fops) {
    if (name == nullptr || fops == nullptr || count == 0) return -EINVAL;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    if (major == 0) {
        for (unsigned m = kDynamicMajorFirst; m >= kDynamicMajorLast; --m)
            if (MajorFree(r, m, name)) {
                major = m;
                break;
            }
        // Still 0 when each major of the dynamic range is taken, or when the name is already in
        // use, which makes MajorFree() refuse them all.
        if (major == 0) return -EBUSY;
    } else if (!MajorFree(r, major, name)) {
        return -EBUSY;
    }
    r.devices[major] = CharDevice{name, major, count, fops};
    // The major is returned for a fixed request too, not just for a dynamic one.
    return static_cast<int>(major);
}

void unregister_chrdev_region(unsigned major, unsigned count) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    const auto it = r.devices.find(major);
    // The count must equal the registered one; otherwise the device stays registered and the call
    // does nothing.
    if (it != r.devices.end() && it->second.count == count) r.devices.erase(it);
}

std::optional<CharDevice> find_chrdev(std::string_view name) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    for (const auto& [m, d] : r.devices)
        if (d.name == name) return d;
    return std::nullopt;
}

bool class_create(const char* name) {
    if (name == nullptr) return false;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    return r.classes.insert(name).second;
}

void class_destroy(const char* name) {
    if (name == nullptr) return;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.classes.erase(name);
    // Nodes refer to their class by name only, so they are removed with it; otherwise they would
    // reappear under a later class of the same name.
    std::erase_if(r.nodes, [&](const auto& n) { return n.first.cls == name; });
}

bool device_create(const char* class_name, unsigned major, unsigned minor, const char* node) {
    if (class_name == nullptr || node == nullptr) return false;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    // The class has to exist first. A second node for the same class, major and minor is refused
    // below and the first one kept.
    if (r.classes.count(class_name) == 0) return false;
    return r.nodes.emplace(NodeKey{class_name, major, minor}, node).second;
}

void device_destroy(const char* class_name, unsigned major, unsigned minor) {
    if (class_name == nullptr) return;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.nodes.erase(NodeKey{class_name, major, minor});
}

std::vector<std::string> device_nodes() {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<std::string> out;
    for (const auto& [k, n] : r.nodes) out.push_back(n);
    return out;
}

// ---- Memory ----

void set_physical_memory(std::uint64_t physical, std::uint64_t size, int fd,
                         std::uint64_t fd_offset) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    // Regions are not checked for overlap; where they do, remap_pfn_range() takes the first one
    // added that holds the whole range.
    r.memory.push_back({physical, size, fd, fd_offset});
}

void clear_physical_memory() {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.memory.clear();
}

int remap_pfn_range(VmArea& area, std::uint64_t physical, std::uint64_t length) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    for (const PhysicalRegion& m : r.memory) {
        // Comparing by subtraction keeps physical + length from wrapping. For a region at 0x1000
        // of size 0x1000, physical 0x1800 leaves 0x800 bytes: length 0x800 fits, 0x801 does not. A
        // range that crosses into an adjacent region is refused as well.
        if (m.fd < 0 || physical < m.physical || physical - m.physical > m.size ||
            length > m.size - (physical - m.physical))
            continue;
        area.fd = m.fd;
        area.fd_offset = m.fd_offset + (physical - m.physical);
        return 0;
    }
    return -EAGAIN;
}

bool physical_is_ram(std::uint64_t physical) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    return std::any_of(r.memory.begin(), r.memory.end(), [&](const PhysicalRegion& m) {
        // The end is exclusive: with a region at 0x1000 of size 0x1000, 0x1fff is RAM and 0x2000
        // is not.
        return physical >= m.physical && physical - m.physical < m.size;
    });
}

// ---- /proc ----

bool proc_create(const char* name, unsigned mode, ProcShow show) {
    if (name == nullptr || !show) return false;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    return r.proc.emplace(name, std::make_pair(mode, std::move(show))).second;
}

void remove_proc_entry(const char* name) {
    if (name == nullptr) return;
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    const auto it = r.proc.find(std::string_view(name));
    if (it != r.proc.end()) r.proc.erase(it);
}

std::optional<std::string> proc_read(std::string_view name) {
    ProcShow show;
    {
        Registry& r = R();
        std::lock_guard<std::mutex> g(r.lock);
        const auto it = r.proc.find(name);
        if (it == r.proc.end()) return std::nullopt;
        // Copied so that it can run after the lock is released. A show function that calls back
        // into this registry would otherwise deadlock.
        show = it->second.second;
    }
    return show();
}

// ---- sysctl ----

int register_sysctl_table(std::vector<CtlEntry> table) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    std::set<std::string> seen;
    // The whole table is checked before anything is stored, so a refused one leaves no entries
    // behind. `seen` catches a path repeated inside the table, which PathTaken() cannot see yet.
    for (const CtlEntry& e : table)
        if (e.path.empty() || PathTaken(r, e.path) || !seen.insert(e.path).second) return 0;
    const int handle = r.next_table++;
    r.tables.emplace(handle, std::move(table));
    return handle;
}

void unregister_sysctl_table(int handle) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.tables.erase(handle);
}

std::vector<CtlNode> sysctl_list() {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    std::map<std::string, CtlNode> nodes;
    for (const auto& [h, table] : r.tables)
        for (const CtlEntry& e : table) {
            // Assignment here and emplace for the directories below make a registered entry win
            // over a directory of the same path, whichever comes first.
            nodes[e.path] = CtlNode{e.path, e.mode, false};
            for (std::size_t slash = e.path.find('/'); slash != std::string::npos;
                 slash = e.path.find('/', slash + 1)) {
                // Each prefix that ends before a slash becomes a directory: "a/b/c" adds "a" and
                // "a/b". Directories shared by several entries are added once.
                const std::string dir = e.path.substr(0, slash);
                nodes.emplace(dir, CtlNode{dir, 0555, true});
            }
        }
    std::vector<CtlNode> out;
    // The map is sorted by path, so a directory comes before what it contains.
    for (auto& [p, n] : nodes) out.push_back(std::move(n));
    return out;
}

// Finds registered entries only; the directories that sysctl_list() derives from their paths give
// nullopt.
std::optional<CtlEntry> sysctl_find(std::string_view path) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    for (const auto& [h, table] : r.tables)
        for (const CtlEntry& e : table)
            if (e.path == path) return e;
    return std::nullopt;
}

}  // namespace zmu::board
