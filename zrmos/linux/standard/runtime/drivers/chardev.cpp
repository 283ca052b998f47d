// The character device "axrt": registration and removal, the /proc text, the file operations
// (open, release, read, ioctl, mmap) and the device path, whose commands (the axis snapshot of
// command 85 among them) the link hands to the dispatcher.
#include "drivers/chardev.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>

#include "link/mxi.h"
#include "ground/records.h"
#include "zmu/board/chrdev.h"
#include "zmu/board/iomap.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/board/window.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/scanner.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/commands.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace axrt = zmu::wire::axrt;

int axrt_major = 0;
int axrt_irqenable = 0;

namespace {

constexpr char kDriverName[] = "axrt";
constexpr char kDriverVersion[] = "1.0.2";
constexpr char kVendor[] = "Veltrona ";
constexpr char kBoardName[] = "ZMU-7100 / QLX-5108";
constexpr std::int32_t kBoardType = 100;
constexpr std::uint32_t kRampBaseRegister = 0xFF1FE048;
constexpr std::uint32_t kRampFirstInvalid = 0xFF01;
constexpr long kRestartSys = 512;                   // ERESTARTSYS: an interrupted wait of a request
constexpr std::uint32_t kBoardRegion = 0x1C000000;  // reserved under the board name
constexpr std::uint32_t kBoardRegionSize = 0x100000;
constexpr std::uint32_t kRegisterWindow = 0xBC000000;
constexpr std::uint32_t kTimerWord = 0xF0F0;
constexpr std::uint32_t kTimerModulus = 1u << 23;
constexpr int kTimerSlots = 10;
constexpr std::int32_t kBusyWaitStepUs = 100000;
constexpr std::uint32_t kPageSize = 4096;

// Board record: one per card (only board 0 is made).
struct Board {
    std::int32_t type = kBoardType;
    std::int32_t index = 0;
    char name[32] = {};
    std::uint32_t busclock = 0;
    std::int32_t seven = 7;
    std::byte* pool = nullptr;
    std::byte* buffer = nullptr;  // pMxiDevAxrt
    std::uint32_t buffer_offset = 0;
    std::uint32_t registers = kRegisterWindow;
    zmu::board::RegWindow ramp;
    std::uint32_t ramp_address = 0;
    std::uint32_t const1 = 0x1FC00000, const2 = 0x1FD00000;
    std::unique_ptr<zmu::board::Semaphore> semaphore;
    bool device_made = false;
    bool ramp_claimed = false;   // the dual-port RAM region "axrt - RAMP"
    bool board_claimed = false;  // the board's register region, under the board name
};

// Per open: the board and the ten timer slots of the time checks.
struct Private {
    Board* board = nullptr;
    std::int32_t slots[kTimerSlots] = {};
};

Board* boards[axrt::kBoardSlots] = {};
int board_index = -1;
int registered_major = 0;
// Whether the kernel chose `axrt_major` at this load (it was 0).
bool major_chosen = false;
std::uint64_t address_key = 0;  // hides record addresses in the /proc text
zmu::board::Mutex axrt_mutex("axrt_mutex");

// Controller addresses: a window offset is the physical address of board RAM; the kernel reaches
// it at 0x80000000 + physical, and the device hands out kernel address + 0x80000000 (modulo 2^32),
// which is the physical address a mapping asks for again.
std::uint32_t KernelAddress(const std::byte* p) {
    const auto w = BoardWindow();
    if (p == nullptr || p < w.data() || p >= w.data() + w.size()) return 0;
    return 0x80000000u | static_cast<std::uint32_t>(p - w.data());
}
std::int32_t UserAddress(std::uint32_t kernel) {
    return static_cast<std::int32_t>(kernel + 0x80000000u);
}

// The board name table: two-digit texts for 0..99, the device's own name for 100.
std::string BoardInfoText(std::int32_t type) {
    if (type == kBoardType) return "Veltrona AXRT-7100";
    char text[8];
    std::snprintf(text, sizeof text, "%02d", type >= 0 && type < 100 ? type : 0);
    return text;
}

std::string ProcText() {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s LKM driver, version: %s.\n", kVendor, kDriverName,
                  kDriverVersion);
    std::string text = line;
    for (const Board* b : boards) {
        if (b == nullptr) continue;
        const auto hashed = static_cast<std::uint32_t>(
            ((reinterpret_cast<std::uintptr_t>(b) ^ address_key) * 0x9E3779B97F4A7C15ull) >> 32);
        std::snprintf(line, sizeof line, "#%i: %s @ 0x%08x\n", b->index,
                      BoardInfoText(b->type).c_str(), hashed);
        text += line;
    }
    return text;
}

// ---- FPGA timer ---------------------------------------------------------------------------------

std::int32_t BusClockHz(const Board& b) {
    return static_cast<std::int32_t>(b.busclock);
}

// 1 when at least `time_us` passed since the slot's stored value (set ≠ 0 stores the timer).
std::int32_t CheckTimeDiff(Private& f, std::int32_t slot, std::int32_t time_us, std::int32_t set) {
    if (slot < 0 || slot >= kTimerSlots) return 0;
    const std::uint32_t now = ReadTimer();
    if (set != 0) {
        f.slots[slot] = static_cast<std::int32_t>(now);
        return 0;
    }
    std::int64_t diff = static_cast<std::int32_t>(now - static_cast<std::uint32_t>(f.slots[slot])) %
                        static_cast<std::int64_t>(kTimerModulus);
    if (diff < 0) diff += kTimerModulus;
    const std::int64_t ticks =
        static_cast<std::int64_t>(time_us) * (BusClockHz(*f.board) / 2000000);
    return diff >= ticks ? 1 : 0;
}

// ---- Requests -----------------------------------------------------------------------------------

template <class T>
T In(std::span<std::byte> record) {
    T v{};
    std::memcpy(&v, record.data(), sizeof v);
    return v;
}
template <class T>
void Out(std::span<std::byte> record, const T& v) {
    std::memcpy(record.data(), &v, sizeof v);
}

long BoardInfoRequest(Private& f, std::span<std::byte> record) {
    const Board& b = *f.board;
    axrt::BoardInfo info{};
    info.word[0] = b.type;
    info.word[1] = b.index;
    info.word[2] = static_cast<std::int32_t>(b.busclock);
    info.word[3] = UserAddress(KernelAddress(b.pool));
    info.word[4] = UserAddress(KernelAddress(b.buffer));
    info.word[5] = UserAddress(b.ramp_address);
    info.word[6] = UserAddress(b.registers);
    info.word[8] = static_cast<std::int32_t>(zmu::board::zmu_mempool_get_size());
    info.word[9] = axrt::kDeviceBufferSize;
    info.word[10] = axrt::kDualPortRamSize;
    info.word[11] = axrt::kRegisterWindowSize;
    Out(record, info);
    return 0;
}

// Waits `us` microseconds on the FPGA timer in steps of at most 100000 µs (time slot 0); returns
// at once when the timer stands still.
long BusyWaitRequest(Private& f, std::span<std::byte> record) {
    std::int32_t us = In<std::int32_t>(record);
    if (ReadTimer() == ReadTimer()) return 0;
    while (us > 0) {
        const std::int32_t step = std::min(us, kBusyWaitStepUs);
        CheckTimeDiff(f, 0, step, 1);
        while (CheckTimeDiff(f, 0, step, 0) == 0) zmu::board::udelay(10);
        us -= step;
    }
    return 0;
}

// Takes the board semaphore and gives it back at once. The wait is interruptible: a signal to
// the waiting caller ends the request with -ERESTARTSYS and the caller's int unwritten.
long SemaphoreRequest(Private& f, std::span<std::byte> record) {
    if (f.board->semaphore->down_interruptible() != 0) return -kRestartSys;
    f.board->semaphore->up();
    if (record.size() >= sizeof(std::int32_t)) Out(record, std::int32_t{0});
    return 0;
}

long TimerRunsRequest(Private&, std::span<std::byte> record) {
    const std::uint32_t first = ReadTimer();
    Out(record, std::int32_t{ReadTimer() != first ? 1 : 0});
    return 0;
}

long TimeCheckRequest(Private& f, std::span<std::byte> record) {
    auto t = In<axrt::TimeCheck>(record);
    t.result = CheckTimeDiff(f, t.slot, t.time_us, t.set);
    Out(record, t);
    return 0;
}

long NothingRequest(Private&, std::span<std::byte>) {
    return 0;
}

long CommandRequest(Private&, std::span<std::byte> record) {
    auto c = In<axrt::Command>(record);
    std::int32_t words[2] = {c.command, c.result};
    const int r = MxiDeviceCommand(words);
    c.result = words[1];
    Out(record, c);
    return r;
}

// ---- Regions of request 11 ----

struct RegionAnswer {
    std::int32_t address;
    std::int32_t size;
};

RegionAnswer PoolRegion(const Board& b) {
    return {UserAddress(KernelAddress(b.pool)),
            static_cast<std::int32_t>(zmu::board::zmu_mempool_get_size())};
}
RegionAnswer BufferRegion(const Board& b) {
    return {UserAddress(KernelAddress(b.buffer)), axrt::kDeviceBufferSize};
}
RegionAnswer RampRegion(const Board& b) {
    return {UserAddress(b.ramp_address), axrt::kDualPortRamSize};
}
RegionAnswer RegisterRegion(const Board& b) {
    return {UserAddress(b.registers), axrt::kRegisterWindowSize};
}
// The scanner and cam buffers of the task library's object handlers (kernel addresses in the
// board window; none without the lists).
RegionAnswer BufferOf(std::uint32_t kernel, std::uint32_t size) {
    return kernel != 0 ? RegionAnswer{UserAddress(kernel), static_cast<std::int32_t>(size)}
                       : RegionAnswer{0, 0};
}
RegionAnswer ScannerRegion(const Board&) {
    return BufferOf(zmu::tasks::zrmos_scanbuffer_get_ptr(),
                    zmu::tasks::zrmos_scanbuffer_get_size());
}
RegionAnswer ElCamRegion(const Board&) {
    return BufferOf(zmu::tasks::zrmos_elcambuffer_get_ptr(),
                    zmu::tasks::zrmos_elcambuffer_get_size());
}

struct RegionRow {
    std::int32_t region;
    RegionAnswer (*answer)(const Board&);
};
constexpr RegionRow kRegions[] = {
    {axrt::kRegionMemoryPool, PoolRegion},  {axrt::kRegionDeviceBuffer, BufferRegion},
    {axrt::kRegionDualPortRam, RampRegion}, {axrt::kRegionRegisters, RegisterRegion},
    {axrt::kRegionScanner, ScannerRegion},  {axrt::kRegionElCam, ElCamRegion},
};

long RegionRequest(Private& f, std::span<std::byte> record) {
    auto r = In<axrt::Region>(record);
    RegionAnswer a{0, 0};
    for (const RegionRow& row : kRegions)
        if (row.region == r.region) a = row.answer(*f.board);
    r.address = a.address;
    r.size = a.size;
    Out(record, r);
    return 0;
}

// The device's requests by number, with the size of the record each one copies.
struct IoctlRow {
    std::uint32_t number;
    std::size_t record;
    long (*run)(Private&, std::span<std::byte>);
};
constexpr IoctlRow kIoctls[] = {
    {1, sizeof(axrt::BoardInfo), BoardInfoRequest},
    {2, sizeof(std::int32_t), BusyWaitRequest},
    {3, 0, SemaphoreRequest},
    {4, sizeof(std::int32_t), TimerRunsRequest},
    {5, sizeof(axrt::TimeCheck), TimeCheckRequest},
    {6, sizeof(std::int32_t), NothingRequest},
    {7, 0, NothingRequest},
    {8, 0, NothingRequest},
    {9, 0, NothingRequest},
    {10, sizeof(axrt::Command), CommandRequest},
    {11, sizeof(axrt::Region), RegionRequest},
};

// ---- File operations ----------------------------------------------------------------------------

int AxrtOpen(zmu::board::File& file) {
    if (file.minor >= axrt::kMinorLimit) {
        printk(KERN_ERR "axrt: Invalid File Type!\n");
        return -ENOMEM;
    }
    auto* p = new (std::nothrow) Private;
    if (p == nullptr) {
        printk(KERN_ERR "axrt: unable to alloc more private data in axrt_open()!\n");
        return -ENOMEM;
    }
    const unsigned slot = file.minor % axrt::kMinorLimit;
    p->board = slot < axrt::kBoardSlots ? boards[slot] : nullptr;
    if (p->board == nullptr) {
        delete p;
        return -ENODEV;
    }
    file.private_data = p;
    return 0;
}

void AxrtRelease(zmu::board::File& file) {
    delete static_cast<Private*>(file.private_data);
    file.private_data = nullptr;
}

long AxrtRead(zmu::board::File&, std::span<std::byte> buffer) {
    if (buffer.size() < sizeof axrt::kReadText) return 0;
    std::memcpy(buffer.data(), axrt::kReadText, sizeof axrt::kReadText);
    return sizeof axrt::kReadText;
}

long AxrtIoctl(zmu::board::File& file, std::uint32_t request, std::span<std::byte> record) {
    if (request == axrt::kTerminalRequest) request = axrt::Request(axrt::kDirNone, 3, 0);
    if (axrt::RequestType(request) != axrt::kType ||
        axrt::RequestNumber(request) >= axrt::kRequestCount)
        return -ENOTTY;
    auto* p = static_cast<Private*>(file.private_data);
    if (p == nullptr) return -ENODEV;
    for (const IoctlRow& row : kIoctls) {
        if (row.number != axrt::RequestNumber(request)) continue;
        if (record.size() < row.record) return -EFAULT;
        return row.run(*p, record);
    }
    return 0;
}

// Inside RAM the mapping is cached, but the memory pool (all of the board window here) uncached;
// registers and the dual-port RAM uncached I/O memory. Only memory the board can share is mapped.
int AxrtMmap(zmu::board::File&, zmu::board::VmArea& area) {
    zmu::board::MutexGuard guard(axrt_mutex);
    const bool ram = zmu::board::physical_is_ram(area.physical);
    area.uncached = true;
    area.io = !ram;
    return zmu::board::remap_pfn_range(area, area.physical, area.length) == 0 ? 0 : -EAGAIN;
}

const zmu::board::FileOperations kFileOperations{AxrtOpen, AxrtRelease, AxrtRead, AxrtIoctl,
                                                 AxrtMmap};

// ---- Registration -------------------------------------------------------------------------------

void Banner(const char* what) {
    printk(KERN_INFO "Veltrona - High Performance Motion Control driver %s %s.\n", kDriverVersion,
           what);
}

void FreeBoard(Board* b) {
    if (b == nullptr) return;
    if (b->ramp_claimed) zmu::board::release_mem_region(b->ramp_address, axrt::kDualPortRamSize);
    if (b->board_claimed) zmu::board::release_mem_region(kBoardRegion, kBoardRegionSize);
    if (b->buffer != nullptr) {
        if (pMxiDevAxrt == b->buffer) pMxiDevAxrt = nullptr;
        if (const ZmuBoardExports* ex = zmu_board_exports();
            ex != nullptr && ex->allocator != nullptr)
            ex->allocator->free(b->buffer_offset);
    }
    delete b;
}

// Allocates the board record and the device mailbox buffer (in the board window, so that the
// controller's programs can map it): 0 or -ENOMEM after its message.
int AllocateBoard(Board*& b) {
    b = new (std::nothrow) Board;
    if (b == nullptr) {
        printk(KERN_ERR "axrt: unable to alloc private data in axrtdrv_init_one()! \n");
        return -ENOMEM;
    }
    const ZmuBoardExports* ex = zmu_board_exports();
    const std::uint32_t bytes = (axrt::kDeviceBufferSize + kPageSize - 1) / kPageSize * kPageSize;
    const auto offset = ex != nullptr && ex->allocator != nullptr
                            ? ex->allocator->alloc(bytes, kPageSize)
                            : std::nullopt;
    if (!offset) {
        printk(KERN_ERR "axrt: unable to alloc buffer for MXIDEVAXRT in axrtdrv_init_one()! \n");
        return -ENOMEM;
    }
    b->buffer_offset = *offset;
    b->buffer = static_cast<std::byte*>(ex->allocator->ptr(*offset));
    std::memset(b->buffer, 0, bytes);
    return 0;
}

void FillBoard(Board& b) {
    b.index = board_index;
    std::snprintf(b.name, sizeof b.name, "%s", kBoardName);
    b.busclock = MxiDev != nullptr && MxiDev->busclock != 0
                     ? static_cast<std::uint32_t>(MxiDev->busclock)
                     : zmu::board::txx9_sys_clock();
    b.semaphore = std::make_unique<zmu::board::Semaphore>(1, "axrt board");
}

// Step 9: the dual-port RAM and the board's register region are reserved for this driver; a
// range another driver holds is only reported (the window is used all the same).
void ClaimRegions(Board& b, std::uint32_t base) {
    b.ramp_address = base;
    b.ramp_claimed = zmu::board::request_mem_region(base, axrt::kDualPortRamSize, "axrt - RAMP");
    if (!b.ramp_claimed) printk(KERN_ERR "axrt: RAMP busy (%x)!\n", base);
    b.board_claimed = zmu::board::request_mem_region(kBoardRegion, kBoardRegionSize, b.name);
}

// Steps 7 to 10: the dual-port RAM window and the memory pool. 0 or -ENODEV after its message.
int MapBoardWindows(Board& b) {
    const std::uint32_t ramp = zmu::board::ioremap(kRampBaseRegister).valid()
                                   ? zmu::board::ioremap(kRampBaseRegister).read32(0)
                                   : 0;
    if (ramp >= kRampFirstInvalid) {
        printk(KERN_ERR "axrt: Inavalid RAMP (0x%x), mmap is not possible!.\n", ramp);
        return -ENODEV;
    }
    b.pool = static_cast<std::byte*>(zmu::board::zmu_mempool_get_ptr());
    if (b.pool == nullptr) {
        printk(KERN_ERR "axrt: error when requesting base address SDRAM\n");
        return -ENODEV;
    }
    const std::uint32_t base = ramp << 16;
    ClaimRegions(b, base);
    // A base in the processor's own area (0xFF000000 to 0xFF3FFFFF) is used as it is; any other
    // would be mapped uncached, which on this board is the same look-up of the address map.
    b.ramp = zmu::board::ioremap(base);
    if (!b.ramp) {
        printk(KERN_ERR "axrt: error when mapping address TX49BASE\n");
        return -ENODEV;
    }
    b.ramp_address = base;
    return 0;
}

void MakeDevice(Board& b) {
    char node[16];
    std::snprintf(node, sizeof node, "%s%d", kDriverName, b.index);
    zmu::board::class_create(kDriverName);
    b.device_made = zmu::board::device_create(kDriverName, static_cast<unsigned>(registered_major),
                                              static_cast<unsigned>(b.index), node);
}

// Unregisters the device region. A major the kernel chose goes back with it: the next load
// asks for any major again, as a module loaded afresh does.
void ReleaseRegion() {
    if (registered_major != 0)
        zmu::board::unregister_chrdev_region(static_cast<unsigned>(registered_major),
                                             axrt::kMinors);
    registered_major = 0;
    if (major_chosen) axrt_major = 0;
    major_chosen = false;
}

int InitFailed(Board* b, int err) {
    FreeBoard(b);
    printk(KERN_ERR "axrt: Can't register %s driver\n \n", kDriverName);
    zmu::board::remove_proc_entry(kDriverName);
    ReleaseRegion();
    Banner("loaded");
    return err;
}

}  // namespace

zmu::board::Semaphore* axrt_board_semaphore(unsigned slot) {
    return slot < axrt::kBoardSlots && boards[slot] != nullptr ? boards[slot]->semaphore.get()
                                                               : nullptr;
}

std::uint32_t ReadTimer() {
    const Board* b = boards[0];
    return b != nullptr && b->ramp ? b->ramp.read32(kTimerWord) : 0;
}

int axrt_init_module() {
    std::fill(std::begin(boards), std::end(boards), nullptr);
    board_index = -1;
    address_key = std::random_device{}();
    const int major = zmu::board::register_chrdev_region(
        static_cast<unsigned>(axrt_major), axrt::kMinors, kDriverName, &kFileOperations);
    if (major < 0) {
        printk(KERN_ERR "axrt: unable to get major %d for axrt devices\n", axrt_major);
        return -EIO;
    }
    registered_major = major;
    major_chosen = axrt_major == 0;
    if (major_chosen) axrt_major = major;
    zmu::board::proc_create(kDriverName, 0444, ProcText);
    board_index += 1;

    Board* b = nullptr;
    if (const int err = AllocateBoard(b); err != 0) return InitFailed(b, err);
    FillBoard(*b);
    if (const int err = MapBoardWindows(*b); err != 0) return InitFailed(b, err);

    boards[b->index] = b;
    pMxiDevAxrt = b->buffer;
    axrt_irqenable = 0;
    MakeDevice(*b);
    Banner("loaded");
    printk(KERN_INFO "Veltrona - support: zmu-support@veltrona.invalid\n");
    return 0;
}

void axrt_cleanup_module() {
    for (unsigned slot = 0; slot < axrt::kBoardSlots; ++slot) {
        Board* b = boards[slot];
        if (b == nullptr) continue;
        printk("Freeing device[%i]: %s\n", static_cast<int>(slot), b->name);
        if (b->device_made)
            zmu::board::device_destroy(kDriverName, static_cast<unsigned>(registered_major), slot);
        zmu::board::class_destroy(kDriverName);
        boards[slot] = nullptr;
        FreeBoard(b);
    }
    zmu::board::remove_proc_entry(kDriverName);
    ReleaseRegion();
    Banner("unloaded");
}

}  // namespace zmu::runtime
