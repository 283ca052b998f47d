#include "card.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "kit.h"
#include "reports.h"
#include "zmu/board/regblock.h"
#include "zmu/board/vcard.h"
#include "zmu/win/perfcounter.h"
#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/status.h"

namespace zmu::zmut5 {

namespace wire = zmu::wire;

namespace {

constexpr std::uint32_t kIdTx49 = rtkit::kVendorDeviceTx49;
constexpr std::uint32_t kIdGt64115 = rtkit::kVendorDeviceGt64115;

// Where MXIDEV lies in the RAM window.
constexpr std::size_t kMxiAtBank0 = 0xC0000;  // TX49, bank register 0
constexpr std::size_t kMxiOnGt64115 = 0x20000;

// Directory words of MXIDEV (byte offsets from its start).
constexpr std::size_t kDirBusFrequency = 20508;
constexpr std::size_t kDirGdc = 24508;
constexpr std::size_t kDirGdcStride = 24512;
constexpr std::size_t kDirSysGlobal = 24516;
constexpr std::size_t kDirSysGlobalSize = 24520;
constexpr std::size_t kDirOstrace = 24532;
constexpr std::size_t kDirHandshake = 24540;
constexpr std::size_t kDirPciConfig = 24548;
constexpr std::size_t kCiOffset = 141152;
constexpr std::size_t kCdOffset = 145152;
static_assert(offsetof(wire::MxiDev, busclock) == kDirBusFrequency);
static_assert(offsetof(wire::MxiDev, gdcpos) == kDirGdc);
static_assert(offsetof(wire::MxiDev, gdcsize) == kDirGdcStride);
static_assert(offsetof(wire::MxiDev, sysglobalpos) == kDirSysGlobal);
static_assert(offsetof(wire::MxiDev, sysglobalsize) == kDirSysGlobalSize);
static_assert(offsetof(wire::MxiDev, ostracepos) == kDirOstrace);
static_assert(offsetof(wire::MxiDev, handshakepos) == kDirHandshake);
static_assert(offsetof(wire::MxiDev, pcicfgpos) == kDirPciConfig);
static_assert(offsetof(wire::MxiDev, CI) == kCiOffset);
static_assert(offsetof(wire::MxiDev, CD) == kCdOffset);

// The host reads GDC words up to byte 1552 of a record (the double at 1544).
constexpr std::int32_t kGdcBytesRead = 1552;
constexpr std::int32_t kPciConfigTableSize = wire::kPciCfgAreaSize;  // 100 headers of 64 bytes
constexpr std::int32_t kPciConfigHeaders = 100;

// Console area of MXIDEV.
constexpr std::size_t kTermSema = offsetof(wire::MxiConsole, termsema);
constexpr std::size_t kConsoleWritten = offsetof(wire::MxiConsole, outwritten);
constexpr std::size_t kConsoleInCount = offsetof(wire::MxiConsole, incount);
constexpr std::size_t kConsoleTaken = offsetof(wire::MxiConsole, outtaken);
constexpr std::size_t kConsoleOut = offsetof(wire::MxiConsole, outbuf);
constexpr std::size_t kConsoleIn = offsetof(wire::MxiConsole, inbuf);
static_assert(sizeof(wire::MxiConsole::outbuf) == kConsoleOutputSize);

// The end of the replies: a long reply runs on over the CI and CD areas up to the end of MXIDEV.
constexpr std::size_t kReplyEnd = wire::kMxiDevSize;
constexpr std::size_t kCommandDataEnd = wire::kMxiCommandDataOffset + wire::kMxiCommandDataSize;

// TX49 processor registers in the register window (device 1).
constexpr std::uint32_t kRegTimer = rtkit::kRegBoardTimer;
constexpr std::uint32_t kRegDoorbell = rtkit::kRegDoorbell;
// TX49 reset and bank ports (device 3).
constexpr std::uint32_t kPortBank = rtkit::kPortBank;

constexpr std::int32_t kDefaultFrequencyTx49 = 33'333'333;
constexpr std::int32_t kDefaultFrequencyGt64115 = 70'000'000;

// Waits spin in steps of 3 µs for this long and then sleep on the word (the controller wakes
// the mailbox words when it ends a command), a slice at a time. A step ends early when the word
// changes; it still counts as one step.
constexpr std::int64_t kPollStepNs = 3000;
constexpr std::int64_t kSpinNs = 50'000;
constexpr std::int64_t kSleepSliceNs = 1'000'000;

const DeviceEntry kTx49Devices[kDeviceCount] = {
    {2, 0, 16 << 20},  // 0 RAM window with the mailbox
    {4, 0, 1 << 20},   // 1 processor registers (timer, doorbell, interrupt enable)
    {},
    {5, 0, 256},  // 3 reset and bank I/O ports
};

const DeviceEntry kGt64115Devices[kDeviceCount] = {
    {0, 0, 4 << 20},          {0, 0x400000, 4 << 20},  {1, 0, 4 << 20},
    {1, 0x400000, 4 << 20},   {2, 0x400000, 8 << 20},  {2, 0x800000, 1 << 20},
    {2, 0xD00000, 16 << 20},  {3, 0, 12 << 20},        {3, 0xC00000, 1 << 20},
    {4, 0, 4096},             {2, 0x800000, 1 << 20},  {3, 0xC00000, 1 << 20},
    {2, 0, 4096},             {2, 0x400000, 4096},     {2, 0x1000000, 1 << 20},
};

std::uint32_t ConfigDword(const std::uint8_t* cfg, std::uint32_t reg) {
    return wire::load<std::uint32_t>(cfg, reg & 0xFCu);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One poll step: a busy wait of `ns` on the performance counter that ends early once the mailbox
// word no longer holds `v`, so an answer is taken the moment it arrives, not at the step's end.
void DelayWhileUnchanged(const std::atomic_ref<std::int32_t>& w, std::int32_t v, std::int64_t ns) {
    const std::int64_t end = win::perf_counter() + ns;
    do {
        for (int i = 0; i < 16; ++i) {
            if (w.load(std::memory_order_acquire) != v) return;
            CpuRelax();
        }
    } while (win::perf_counter() < end);
}

std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) & ~(alignment - 1);
}

bool ValidAlignment(std::size_t alignment) {
    return alignment != 0 && alignment <= 8 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

PciCard::PciCard(std::int32_t index) : index_(index) {}

PciCard::~PciCard() { UnMapPhysMem(); }

// ---- Search and windows -----------------------------------------------------------------------

bool PciCard::FindCard(std::span<const rtkit::PciFunction> functions,
                       std::span<const std::uint32_t> ids) {
    std::int32_t matches = 0;
    for (const rtkit::PciFunction& f : functions) {
        const std::uint32_t word = f.vendor_device();
        for (std::uint32_t id : ids) {
            if (id == 0 || id != word) continue;
            if (matches == index_ && !found_) {
                std::memcpy(bus_data_.config, f.config.data(), sizeof bus_data_.config);
                bus_data_.bus = static_cast<std::int32_t>(f.location.bus);
                bus_data_.slot = static_cast<std::int32_t>(f.location.slot);
                bus_data_.function = 0;
                bus_data_.interrupt_line = f.interrupt_line();
                location_ = {f.location.bus, f.location.slot, 0};
                found_ = 1;
                if (word == kIdGt64115) bridge_ = kBridgeGt64115;
                if (word == kIdTx49) bridge_ = kBridgeTx49;
            }
            ++matches;
            break;
        }
        if (found_) break;
    }
    return found_ != 0;
}

void PciCard::SetupDevices() {
    const DeviceEntry* table = nullptr;
    if (bridge_ == kBridgeTx49) {
        table = kTx49Devices;
        dpram_mask_ = 0xFFFFFF;
    } else if (bridge_ == kBridgeGt64115) {
        table = kGt64115Devices;
        dpram_mask_ = 0x1FFFFFFF;
    }
    if (table != nullptr) std::copy(table, table + kDeviceCount, devices_);
}

std::uint32_t PciCard::BaseAddress(std::int32_t group) const {
    if (group < 0 || group > 5) return 0;
    return ConfigDword(bus_data_.config, 0x10 + 4 * static_cast<std::uint32_t>(group)) & ~0xFu;
}

bool PciCard::OpenBoard() {
    if (kit_card_) return true;
    std::error_code ec;
    kit_card_ = OpenKitCard(location_, &ec);
    if (!kit_card_) {
        KitError(ec, "\u00bbMapPhysMem\u00ab",
                 win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]",
                                  BaseAddress(devices_[0].group)));
    }
    return kit_card_ != nullptr;
}

std::int32_t PciCard::MapPhysMem(std::int32_t device) {
    if (device < 0 || device >= kDeviceCount) return 35;
    if (windows_[device].mapped) return 0;
    const DeviceEntry& d = devices_[device];
    const std::uint32_t base = BaseAddress(d.group);
    if (base == 0 || d.size == 0) {
        ShowReport(InitErrorText(35));
        Messages().showf("Additional Error information (A):", win::MsgIcon::error,
                         "DevGroup: %u LogDevNdx: %i BaseAdress: %.8X h",
                         static_cast<unsigned>(d.group), device, 0u);
        return 35;
    }
    if (!found_ || !OpenBoard()) return 36;
    Window& w = windows_[device];
    const std::uint32_t physical = base + static_cast<std::uint32_t>(d.offset);
    // The virtual bus carries TX49 boards: their RAM window is host memory, their register
    // window is decoded register by register; other windows cannot be mapped here.
    if (bridge_ == kBridgeTx49 && d.group == 2) {
        const std::span<std::uint8_t> ram = kit_card_->ram();
        if (static_cast<std::size_t>(d.offset) >= ram.size()) {
            KitError(std::make_error_code(std::errc::bad_address), "\u00bbMapPhysMem\u00ab",
                     win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]",
                                      physical));
            return 36;
        }
        w.memory = reinterpret_cast<std::byte*>(ram.data()) + d.offset;
        w.memory_size = static_cast<std::uint32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(d.size), ram.size() - d.offset));
    } else if (bridge_ == kBridgeTx49 && d.group == 4) {
        w.regs = &kit_card_->registers();
    } else {
        KitError(std::make_error_code(std::errc::not_supported), "\u00bbMapPhysMem\u00ab",
                 win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]",
                                  physical));
        return 36;
    }
    w.mapped = true;
    return 0;
}

std::int32_t PciCard::MapIO(std::int32_t device) {
    if (device < 0 || device >= kDeviceCount) return 35;
    Window& w = windows_[device];
    if (w.mapped) return 0;
    if (!found_ || !OpenBoard()) return 36;
    w.io_base = BaseAddress(devices_[device].group);
    w.regs = &kit_card_->io_ports();
    w.io = true;
    w.mapped = true;
    return 0;
}

void PciCard::ClearMemspacePointers() {
    for (Window& w : windows_) w = Window{};
    doorbell_regs_ = nullptr;
    mxidev_ = nullptr;
    gdc_ = nullptr;
    gdc_stride_ = 0;
    ci_ = nullptr;
    cd_ = nullptr;
    sysglobal_ = nullptr;
    ostrace_ = nullptr;
    ostrace_size_ = 0;
    handshake_ = nullptr;
    handshake_size_ = 0;
    pcicfg_ = nullptr;
    pcicfg_size_ = 0;
    tx_ = nullptr;
    rx_ = nullptr;
}

void PciCard::UnMapPhysMem() {
    ClearMemspacePointers();
    kit_card_.reset();
}

std::int32_t PciCard::MapDefaultPhysMem() {
    if (bridge_ == kBridgeTx49) {
        const std::int32_t ram = MapPhysMem(0);
        const std::int32_t regs = MapPhysMem(1);
        if (ram != 0) return ram;
        if (regs != 0) return regs;
        MapIO(3);
        InitInternalRegs();
        return 0;
    }
    if (bridge_ == kBridgeGt64115) {
        // The bridge's register window comes first; on the virtual bus it cannot be mapped.
        if (const std::int32_t r = MapPhysMem(9)) return r;
        if (const std::int32_t r = MapPhysMem(13)) return r;
        return MapPhysMem(0);
    }
    return 1;
}

void PciCard::InitInternalRegs() {
    if (bridge_ != kBridgeTx49 || !kit_card_) return;
    config_ports_ = 1;
    kit_card_->write_config(0x40, 0);
    if (windows_[1].mapped) doorbell_regs_ = windows_[1].regs;
}

void* PciCard::GetMapAddresspApp(std::int32_t device) const {
    if (device < 0 || device >= kDeviceCount) return nullptr;
    const Window& w = windows_[device];
    if (w.io) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w.io_base));
    return w.memory;
}

bool PciCard::HasHostMemory(std::int32_t device) const {
    return device >= 0 && device < kDeviceCount && windows_[device].memory != nullptr;
}

bool PciCard::IsMapped(std::int32_t device) const {
    return device >= 0 && device < kDeviceCount && windows_[device].mapped;
}

// ---- Mailbox and directory --------------------------------------------------------------------

std::byte* PciCard::GetpMxiDev() {
    std::size_t at = 0;
    bool present = false;
    if (bridge_ == kBridgeTx49 && windows_[0].memory != nullptr && windows_[3].io) {
        register_bank_ = static_cast<std::int32_t>(windows_[3].regs->read32(kPortBank));
        if (register_bank_ == 2) {
            present = true;
        } else if (register_bank_ == 0) {
            at = kMxiAtBank0;
            present = true;
        }
    } else if (bridge_ == kBridgeGt64115 && windows_[0].memory != nullptr) {
        at = kMxiOnGt64115;
        present = true;
    }
    if (!present || !wire::fits(windows_[0].memory_size, at, wire::kMxiDevSize)) {
        mxidev_ = nullptr;
        return nullptr;
    }
    mxidev_ = windows_[0].memory + at;
    return mxidev_;
}

void PciCard::LocateDirectory() {
    std::byte* const ram = windows_[0].memory;
    const std::uint32_t ram_size = windows_[0].memory_size;
    const auto position = [&](std::size_t word) {
        return wire::load<std::uint32_t>(mxidev_, word) & dpram_mask_;
    };
    // An area of the directory: its place in the window, or null when it does not lie wholly
    // inside the window (position 0 is the mailbox itself and names no area).
    const auto area = [&](std::uint32_t pos, std::int64_t size) -> std::byte* {
        if (pos == 0 || size <= 0 || !wire::fits(ram_size, pos, static_cast<std::size_t>(size)))
            return nullptr;
        return ram + pos;
    };

    const std::uint32_t gdc = position(kDirGdc);
    const std::int32_t stride = wire::load<std::int32_t>(mxidev_, kDirGdcStride);
    gdc_ = nullptr;
    gdc_stride_ = 0;
    if (stride >= kGdcBytesRead && stride % 8 == 0 && gdc % 8 == 0 &&
        area(gdc, static_cast<std::int64_t>(stride) * wire::kMaxAxes) != nullptr) {
        gdc_ = ram + gdc;
        gdc_stride_ = stride;
    }
    sysglobal_ = area(position(kDirSysGlobal), wire::load<std::int32_t>(mxidev_, kDirSysGlobalSize));
    const auto sized_area = [&](std::size_t word, std::byte*& p, std::int32_t& size) {
        size = wire::load<std::int32_t>(mxidev_, word + 4);
        p = area(position(word), size);
        if (p == nullptr) size = 0;
    };
    sized_area(kDirOstrace, ostrace_, ostrace_size_);
    sized_area(kDirHandshake, handshake_, handshake_size_);
    sized_area(kDirPciConfig, pcicfg_, pcicfg_size_);
}

std::int32_t PciCard::InitMxiDevice() {
    fatal_.store(0, std::memory_order_relaxed);
    const std::int32_t default_frequency =
        bridge_ == kBridgeGt64115 ? kDefaultFrequencyGt64115 : kDefaultFrequencyTx49;
    if (GetpMxiDev() == nullptr) {
        gdc_ = nullptr;
        gdc_stride_ = 0;
        ci_ = nullptr;
        cd_ = nullptr;
        bus_frequency_ = default_frequency;
        return 39;
    }
    ci_ = reinterpret_cast<std::int32_t*>(mxidev_ + kCiOffset);
    cd_ = reinterpret_cast<double*>(mxidev_ + kCdOffset);
    LocateDirectory();
    const std::int32_t frequency = wire::load<std::int32_t>(mxidev_, kDirBusFrequency);
    bus_frequency_ = frequency > 0 ? frequency : default_frequency;
    if (bridge_ == kBridgeTx49) GetConfigs();
    Word(kTermSema).store(kTermIoFree, std::memory_order_release);
    return 0;
}

std::int32_t PciCard::GetConfigs() {
    if (pcicfg_ == nullptr || pcicfg_size_ != kPciConfigTableSize) return -1;
    std::int32_t written = 0;
    for (const rtkit::PciFunction& f : ScanBus()) {
        if (written == kPciConfigHeaders) break;
        std::memcpy(pcicfg_ + 64 * written, f.config.data(), 64);
        ++written;
    }
    return written;
}

std::byte* PciCard::GetpGDC(std::int32_t axis) const {
    if (gdc_ == nullptr || axis < 0 || axis >= wire::kMaxAxes) return nullptr;
    return gdc_ + static_cast<std::ptrdiff_t>(axis) * gdc_stride_;
}

// ---- Identity ---------------------------------------------------------------------------------

std::int32_t PciCard::GetBoardSubSysDev() const {
    const std::uint32_t word = ConfigDword(bus_data_.config, 0x00);
    if (word != kIdTx49 && word != kIdGt64115) return 0;
    return static_cast<std::int32_t>(ConfigDword(bus_data_.config, 0x2C));
}

std::int32_t PciCard::GetBoardType() const {
    const std::uint32_t word = ConfigDword(bus_data_.config, 0x00);
    const std::uint32_t sub = ConfigDword(bus_data_.config, 0x2C);
    if (word == kIdTx49 && (sub == 0x04015A52 || sub == 0x06015A52)) return 32;
    if (word == kIdGt64115) {
        if (sub == 0x01015A52) return 8;
        if (sub == 0x02015A52) return 4;
        if (sub == 0x03015A52) return 16;
    }
    return 0;
}

// ---- Board timer, delays, resets --------------------------------------------------------------

std::uint32_t PciCard::ReadTimer() {
    // The GT-64115 timer lies in the bridge's register window, which the virtual bus cannot map.
    if (bridge_ != kBridgeTx49 || !windows_[1].mapped) return 0;
    return windows_[1].regs->read32(kRegTimer);
}

bool PciCard::CheckRunningTimer() { return ReadTimer() != ReadTimer(); }

bool PciCard::CheckTimeDiff(double seconds, bool restart) {
    const std::uint32_t now = ReadTimer();
    if (restart) timer_start_ = now;
    std::int32_t elapsed;
    if (bridge_ == kBridgeGt64115) {
        elapsed = static_cast<std::int32_t>(timer_start_ - now);
        if (elapsed < 0) elapsed += 0x1000000;
    } else {
        elapsed = static_cast<std::int32_t>(now - timer_start_);
        if (elapsed < 0) elapsed += 0x800000;
    }
    return elapsed >= static_cast<std::int32_t>(bus_frequency_ * seconds);
}

void PciCard::DelaySlices(double seconds) {
    const double slice = 0.1;
    const int slices = static_cast<int>(seconds / slice);
    for (int i = 0; i < slices; ++i) {
        CheckTimeDiff(slice, true);
        while (!CheckTimeDiff(slice, false)) CpuRelax();
    }
    const double rest = seconds - slices * slice;
    if (rest > 0) {
        CheckTimeDiff(rest, true);
        while (!CheckTimeDiff(rest, false)) CpuRelax();
    }
}

void PciCard::Delay(double seconds) {
    if (!CheckRunningTimer()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    if (bus_frequency_ <= 0) bus_frequency_ = kDefaultFrequencyTx49;
    DelaySlices(seconds);
}

// Warm reset and FPGA reset exist on GT-64115 boards only, through their board-control window,
// which the virtual bus cannot map; on TX49 boards they do nothing.
void PciCard::LocalCpuWarmReset() {}
void PciCard::FlexReset() {}

void PciCard::LocalCpuSoftReset(std::int32_t mode) {
    if (bridge_ != kBridgeTx49 || !windows_[3].io || !kit_card_) return;
    std::uint32_t header[64];
    for (std::uint32_t i = 0; i < 64; ++i) header[i] = kit_card_->read_config(4 * i);
    board::RegBlock& ports = *windows_[3].regs;
    ports.write8(rtkit::kPortBank, static_cast<std::uint8_t>(mode));
    ports.write8(rtkit::kPortResetHold, 1);
    ports.write8(rtkit::kPortReset, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (std::uint32_t i = 0; i < 64; ++i) kit_card_->write_config(4 * i, header[i]);
    kit_card_->write_config(0x40, 0);
    GetpMxiDev();
}

// ---- Waits and sends --------------------------------------------------------------------------

std::atomic_ref<std::int32_t> PciCard::Word(std::size_t offset) const {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(mxidev_ + offset));
}

template <class Judge>
PciCard::Verdict PciCard::Wait(std::size_t word, std::int32_t limit, Judge judge) {
    std::int32_t counter = fatal_.load(std::memory_order_relaxed);
    if (counter >= limit) return Verdict::wait;
    std::atomic_ref<std::int32_t> w = Word(word);
    const std::int64_t start = win::perf_counter();
    for (;;) {
        std::int32_t v = w.load(std::memory_order_acquire);
        Verdict verdict = judge(v);
        if (verdict != Verdict::wait) {
            if (verdict == Verdict::done) fatal_.store(0, std::memory_order_relaxed);
            return verdict;
        }
        // One step of 3 µs; once the spin time is over, a sleep on the word counts as many steps
        // as its time covers.
        std::int64_t steps = 1;
        const std::int64_t before = win::perf_counter();
        if (before - start < kSpinNs) {
            DelayWhileUnchanged(w, v, kPollStepNs);
        } else {
            board::vcard::futex_wait(*reinterpret_cast<std::uint32_t*>(mxidev_ + word),
                                     static_cast<std::uint32_t>(v), kSleepSliceNs);
            steps = std::max<std::int64_t>(1, (win::perf_counter() - before) / kPollStepNs);
        }
        counter = static_cast<std::int32_t>(std::min<std::int64_t>(limit, counter + steps));
        fatal_.store(counter, std::memory_order_relaxed);
        if (counter >= limit) {
            // The last look: the word may have arrived during the last step.
            v = w.load(std::memory_order_acquire);
            verdict = judge(v);
            if (verdict == Verdict::done) fatal_.store(0, std::memory_order_relaxed);
            return verdict;
        }
    }
}

std::int32_t PciCard::PollLimit(std::int32_t op) const {
    return op == kProbeCommand ? kShortPolls : kLongPolls;
}

std::int32_t PciCard::TxWaitCommand() {
    if (mxidev_ == nullptr) return 39;
    const Verdict v = Wait(wire::kMxiCommandOffset, kLongPolls, [](std::int32_t w) {
        if (w == 0) return Verdict::done;
        return w < 0 ? Verdict::done_keep_counter : Verdict::wait;
    });
    return v == Verdict::wait ? wire::kMailboxCommandTimeout : 0;
}

std::int32_t PciCard::TxWaitCommandShort() {
    if (mxidev_ == nullptr) return 39;
    const Verdict v = Wait(wire::kMxiCommandOffset, kShortPolls,
                           [](std::int32_t w) { return w == 0 ? Verdict::done : Verdict::wait; });
    return v == Verdict::wait ? wire::kMailboxCommandTimeout : 0;
}

std::int32_t PciCard::RstMxiPtrs() {
    const std::int32_t status = TxWaitCommand();
    if (mxidev_ != nullptr) {
        tx_ = mxidev_ + wire::kMxiCommandDataOffset;
        rx_ = mxidev_ + wire::kMxiReplyDataOffset;
    }
    return status;
}

std::int32_t PciCard::RstMxiPtrsShort() {
    const std::int32_t status = TxWaitCommandShort();
    if (mxidev_ != nullptr) {
        tx_ = mxidev_ + wire::kMxiCommandDataOffset;
        rx_ = mxidev_ + wire::kMxiReplyDataOffset;
    }
    return status;
}

void PciCard::RingDoorbell(std::int32_t value) {
    if (doorbell_regs_ != nullptr)
        doorbell_regs_->write32(kRegDoorbell, static_cast<std::uint32_t>(value));
    else
        dummy_doorbell_ = value;
}

void PciCard::OpCodeToLink(std::int32_t op) {
    if (mxidev_ == nullptr || Failed()) return;
    Word(wire::kMxiCommandOffset).store(op, std::memory_order_release);
    RingDoorbell(kDoorbellCommand);
}

std::int32_t PciCard::OpCodeToLinkC(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    if (Failed()) return wire::kMailboxResultTimeout;
    OpCodeToLink(op);
    return RxWaitCommand(op);
}

std::int32_t PciCard::OpCodeToLinkW(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    if (fatal_.load(std::memory_order_relaxed) >= PollLimit(op)) return wire::kMailboxResultTimeout;
    Word(wire::kMxiResultOffset).store(0, std::memory_order_relaxed);
    Word(wire::kMxiCommandOffset).store(op, std::memory_order_release);
    RingDoorbell(kDoorbellCommand);
    return RxWaitResult(op);
}

std::int32_t PciCard::OpCodeToLinkZ(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    if (Failed()) return wire::kMailboxResultTimeout;
    Word(wire::kMxiResultOffset).store(0, std::memory_order_relaxed);
    Word(wire::kMxiCommandOffset).store(op, std::memory_order_release);
    RingDoorbell(kDoorbellCommand);
    return RxWaitResultZ(op);
}

std::int32_t PciCard::RxWaitResult(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    const Verdict v = Wait(wire::kMxiResultOffset, PollLimit(op), [op](std::int32_t w) {
        if (w == op) return Verdict::done;
        return w == -1 ? Verdict::error : Verdict::wait;
    });
    if (v == Verdict::error) return -1;
    return v == Verdict::wait ? wire::kMailboxResultTimeout : 0;
}

std::int32_t PciCard::RxWaitCommand(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    const Verdict v = Wait(wire::kMxiCommandOffset, kLongPolls,
                           [op](std::int32_t w) { return w != op ? Verdict::done : Verdict::wait; });
    return v == Verdict::wait ? wire::kMailboxResultTimeout : 0;
}

std::int32_t PciCard::RxWaitResultZ(std::int32_t op) {
    if (mxidev_ == nullptr) return 39;
    std::int32_t answer = 0;
    const Verdict v = Wait(wire::kMxiResultOffset, kLongPolls, [&answer](std::int32_t w) {
        answer = w;
        return w != 0 ? Verdict::done : Verdict::wait;
    });
    if (v == Verdict::wait) return wire::kMailboxResultTimeout;
    return answer == op ? 0 : answer;
}

std::int32_t PciCard::CheckZrmosBusy() const {
    if (mxidev_ == nullptr) return 0;
    return Word(wire::kMxiCommandOffset).load(std::memory_order_acquire);
}

// ---- Packing ----------------------------------------------------------------------------------

bool PciCard::WriteLink(const void* data, std::size_t length, std::size_t alignment) {
    if (tx_ == nullptr || !ValidAlignment(alignment) || (length != 0 && data == nullptr))
        return false;
    const std::size_t at = AlignUp(static_cast<std::size_t>(tx_ - mxidev_), alignment);
    if (at > kCommandDataEnd || length > kCommandDataEnd - at) return false;
    if (length != 0) std::memcpy(mxidev_ + at, data, length);
    tx_ = mxidev_ + at + length;
    return true;
}

bool PciCard::ByteToLink(char value) { return WriteLink(&value, 1, 1); }
bool PciCard::LongToLink(std::int32_t value) { return WriteLink(&value, 4, 4); }
bool PciCard::DoubleToLink(double value) { return WriteLink(&value, 8, 8); }

std::int32_t PciCard::ReadLink(void* buffer, std::size_t length, std::size_t alignment) {
    if (rx_ == nullptr || !ValidAlignment(alignment)) return 0;
    const std::size_t at = AlignUp(static_cast<std::size_t>(rx_ - mxidev_), alignment);
    if (at > kReplyEnd || length > kReplyEnd - at) return 0;
    if (buffer != nullptr && length != 0) std::memcpy(buffer, mxidev_ + at, length);
    rx_ = mxidev_ + at + length;
    return static_cast<std::int32_t>(length);
}

std::int32_t PciCard::ByteFromLink(char* value) { return value ? ReadLink(value, 1, 1) : 0; }
std::int32_t PciCard::ByteFromLinkVoid() { return ReadLink(nullptr, 1, 1); }
std::int32_t PciCard::LongFromLink(std::int32_t* value) { return value ? ReadLink(value, 4, 4) : 0; }
std::int32_t PciCard::DoubleFromLink(double* value) { return value ? ReadLink(value, 8, 8) : 0; }

bool PciCard::SendAchsTab(std::int32_t* list) {
    if (list == nullptr || tx_ == nullptr) return false;
    const std::uint32_t count_word = static_cast<std::uint32_t>(list[0]);
    const std::size_t axes = count_word & 0xFFFFFFu;
    const std::size_t extra = ((count_word & 0x80000000u) ? 1 : 0) + ((count_word & 0x20000000u) ? 2 : 0);
    const std::size_t words = 1 + axes + extra;
    const std::size_t at = AlignUp(static_cast<std::size_t>(tx_ - mxidev_), 4);
    if (at > kCommandDataEnd || words > (kCommandDataEnd - at) / 4) return false;
    WriteLink(list, words * 4, 4);
    list[0] = static_cast<std::int32_t>(count_word & ~(0x80000000u | 0x20000000u));
    return true;
}

// ---- Console exchange -------------------------------------------------------------------------

bool PciCard::SetTermIOSema(std::int32_t usage) {
    // The board's side holds the semaphore for a few words of console I/O; one that stays taken
    // for seconds belongs to a board that stopped, and the exchange is dropped.
    std::atomic_ref<std::int32_t> sema = Word(kTermSema);
    const std::int64_t give_up = win::perf_counter() + 5'000'000'000;
    for (;;) {
        std::int32_t free = kTermIoFree;
        if (sema.compare_exchange_weak(free, usage, std::memory_order_acquire)) return true;
        if (win::perf_counter() > give_up) return false;
        CpuRelax();
    }
}

void PciCard::ResetTermIOSema() { Word(kTermSema).store(kTermIoFree, std::memory_order_release); }

void PciCard::MonitorWriteData(const void* data, std::size_t count) {
    if (mxidev_ == nullptr || data == nullptr || count == 0) return;
    if (SetTermIOSema(kTermIoHost)) {
        std::atomic_ref<std::int32_t> in_count = Word(kConsoleInCount);
        const std::int32_t have = in_count.load(std::memory_order_relaxed);
        if (have >= 0 && static_cast<std::size_t>(have) <= wire::kMxiConsoleInputLimit &&
            count <= wire::kMxiConsoleInputLimit - static_cast<std::size_t>(have)) {
            std::memcpy(mxidev_ + kConsoleIn + have, data, count);
            in_count.store(have + static_cast<std::int32_t>(count), std::memory_order_relaxed);
        }
        ResetTermIOSema();
    }
    RingDoorbell(kDoorbellConsole);
}

std::int32_t PciCard::MonitorReadData(void* buffer) {
    if (mxidev_ == nullptr || buffer == nullptr || !SetTermIOSema(kTermIoHost)) return 0;
    const std::int32_t written = Word(kConsoleWritten).load(std::memory_order_relaxed);
    const std::int32_t taken = Word(kConsoleTaken).load(std::memory_order_relaxed);
    std::int32_t copied = 0;
    if (taken >= 0 && written >= 1 && written <= static_cast<std::int32_t>(kConsoleOutputSize) &&
        written > taken) {
        copied = written - taken;
        std::memcpy(buffer, mxidev_ + kConsoleOut + taken, static_cast<std::size_t>(copied));
        Word(kConsoleTaken).store(written, std::memory_order_relaxed);
    }
    ResetTermIOSema();
    return copied;
}

}  // namespace zmu::zmut5
