// Character devices, /proc entries and sysctl tables of the board kernel.
//
// The module registers them as it would with a kernel; the board program serves them to the
// controller's own user space (a device becomes a Unix socket, /proc and sysctl a control
// socket) and calls the handlers in board contexts of kind DevicePath and Service. The registry
// keeps the handlers only between registration and removal; a caller copies what it needs and
// calls without holding the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::board {

// One open file of a device.
struct File {
    unsigned minor = 0;
    void* private_data = nullptr;
};

// A memory mapping a caller asks for: the physical range it names. The device's mmap handler
// decides the caching and calls remap_pfn_range, which fills the backing.
struct VmArea {
    std::uint64_t physical = 0;  // page offset × page size
    std::uint64_t length = 0;
    bool uncached = false;
    bool io = false;
    // Filled by remap_pfn_range: a descriptor of the memory and the offset of `physical` in it.
    int fd = -1;
    std::uint64_t fd_offset = 0;
};

struct FileOperations {
    int (*open)(File& file) = nullptr;  // 0 or a negative error number
    void (*release)(File& file) = nullptr;
    // Bytes given, 0, or a negative error number.
    long (*read)(File& file, std::span<std::byte> buffer) = nullptr;
    // `record` holds the caller's record (its size from the request number) and receives the
    // answer.
    long (*ioctl)(File& file, std::uint32_t request, std::span<std::byte> record) = nullptr;
    int (*mmap)(File& file, VmArea& area) = nullptr;
};

// Registers `count` minors under `name` with major `major` (0: the kernel chooses). The major, or
// a negative error number (-EBUSY when it or the name is taken).
int register_chrdev_region(unsigned major, unsigned count, const char* name,
                           const FileOperations* fops);
void unregister_chrdev_region(unsigned major, unsigned count);

struct CharDevice {
    std::string name;
    unsigned major = 0;
    unsigned count = 0;
    const FileOperations* fops = nullptr;
};
std::optional<CharDevice> find_chrdev(std::string_view name);

// Device classes and device nodes ("axrt0" of class "axrt").
bool class_create(const char* name);
void class_destroy(const char* name);
bool device_create(const char* class_name, unsigned major, unsigned minor, const char* node);
void device_destroy(const char* class_name, unsigned major, unsigned minor);
std::vector<std::string> device_nodes();

// ---- Memory regions a mapping can reach ----

// Physical memory the board program can hand to another process: `size` bytes at `physical`,
// backed by the file `fd` (owned by the caller) from `fd_offset` on. A region with fd -1 is
// memory that cannot be shared.
void set_physical_memory(std::uint64_t physical, std::uint64_t size, int fd,
                         std::uint64_t fd_offset);
void clear_physical_memory();
// Fills the backing of `area` for `length` bytes at `physical`: 0, or -EAGAIN when the range is
// not wholly inside shareable memory.
int remap_pfn_range(VmArea& area, std::uint64_t physical, std::uint64_t length);
// Whether `physical` lies in the board's RAM.
bool physical_is_ram(std::uint64_t physical);

// ---- /proc ----

using ProcShow = std::function<std::string()>;
bool proc_create(const char* name, unsigned mode, ProcShow show);
void remove_proc_entry(const char* name);
// The text of entry `name`, or nothing when there is none.
std::optional<std::string> proc_read(std::string_view name);

// ---- sysctl ----

// One entry of a table: its path below /proc/sys ("zrmos/options"), its mode, and its handlers.
// `read` fills at most buffer.size() bytes from `position` and advances it: the bytes given or
// a negative error number. `write` gets the caller's text: the bytes taken or a negative error
// number. A missing handler refuses with -EPERM.
struct CtlEntry {
    std::string path;
    unsigned mode = 0444;
    std::function<long(std::span<char> buffer, std::int64_t& position)> read;
    std::function<long(std::string_view text)> write;
};
// Registers a table; a handle (non-zero), or 0 when a path is taken already.
int register_sysctl_table(std::vector<CtlEntry> table);
void unregister_sysctl_table(int handle);

struct CtlNode {
    std::string path;
    unsigned mode;  // 0555 for directories
    bool directory;
};
// Every entry and every directory above them, sorted by path.
std::vector<CtlNode> sysctl_list();
// The entry at `path`, or nothing.
std::optional<CtlEntry> sysctl_find(std::string_view path);

}  // namespace zmu::board
