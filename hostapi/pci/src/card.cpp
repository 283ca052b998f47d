#include "card.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "interrupt.h"
#include "kit.h"
#include "zmu/board/regblock.h"
#include "zmu/host/reports.h"
#include "zmu/win/perfcounter.h"
#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/status.h"

namespace zmu::zmut5 {

namespace wire = zmu::wire;
using host::InitErrorText;
using host::KitError;
using host::Messages;
using host::ShowReport;

namespace {

constexpr std::uint32_t kIdTx49 = rtkit::kVendorDeviceTx49;
constexpr std::uint32_t kIdGt64115 = rtkit::kVendorDeviceGt64115;

// Where MXIDEV lies in the RAM window.
constexpr std::size_t kMxiAtBank0 = 0xC0000;  // TX49, bank register 0
constexpr std::size_t kMxiOnGt64115 = 0x20000;

// Directory words of MXIDEV (byte offsets from its start).
constexpr std::size_t kDirBusFrequency = offsetof(wire::MxiDev, busclock);
constexpr std::size_t kDirGdc = offsetof(wire::MxiDev, gdcpos);
constexpr std::size_t kDirGdcStride = offsetof(wire::MxiDev, gdcsize);
constexpr std::size_t kDirSysGlobal = offsetof(wire::MxiDev, sysglobalpos);
constexpr std::size_t kDirSysGlobalSize = offsetof(wire::MxiDev, sysglobalsize);
constexpr std::size_t kDirOstrace = offsetof(wire::MxiDev, ostracepos);
constexpr std::size_t kDirHandshake = offsetof(wire::MxiDev, handshakepos);
constexpr std::size_t kDirPciConfig = offsetof(wire::MxiDev, pcicfgpos);
constexpr std::size_t kCiOffset = offsetof(wire::MxiDev, CI);
constexpr std::size_t kCdOffset = offsetof(wire::MxiDev, CD);
// Each area of the directory is a position word followed by its size word.
static_assert(offsetof(wire::MxiDev, ostracesize) == kDirOstrace + 4);
static_assert(offsetof(wire::MxiDev, handshakesize) == kDirHandshake + 4);
static_assert(offsetof(wire::MxiDev, pcicfgsize) == kDirPciConfig + 4);

// The host reads GDC words up to the end of the last one it takes directly (stppos).
constexpr std::int32_t kGdcBytesRead = offsetof(wire::GdC, stppos) + sizeof(wire::GdC::stppos);
constexpr std::size_t kPciConfigHeaderSize = 64;
constexpr std::int32_t kPciConfigTableSize = wire::kPciCfgAreaSize;
constexpr std::int32_t kPciConfigHeaders = wire::kPciCfgAreaSize / kPciConfigHeaderSize;

// Console area of MXIDEV.
constexpr std::size_t kTermSema = offsetof(wire::MxiConsole, termsema);
constexpr std::size_t kConsoleWritten = offsetof(wire::MxiConsole, outwritten);
constexpr std::size_t kConsoleInCount = offsetof(wire::MxiConsole, incount);
constexpr std::size_t kConsoleTaken = offsetof(wire::MxiConsole, outtaken);
constexpr std::size_t kConsoleOut = offsetof(wire::MxiConsole, outbuf);
constexpr std::size_t kConsoleIn = offsetof(wire::MxiConsole, inbuf);

// TX49 processor registers in the register window (device 1).
constexpr std::uint32_t kRegTimer = rtkit::kRegBoardTimer;
// TX49 reset and bank ports (device 3).
constexpr std::uint32_t kPortBank = rtkit::kPortBank;

constexpr std::int32_t kDefaultFrequencyTx49 = 33'333'333;
constexpr std::int32_t kDefaultFrequencyGt64115 = 70'000'000;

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

}  // namespace

PciCard::PciCard(std::int32_t index) : index_(index) {}

PciCard::~PciCard() { UnMapPhysMem(); }  // also the teardown of ZMUT5_ResetBoardIntRoutine

InterruptHandler& PciCard::interrupts() {
    if (!interrupts_) interrupts_ = std::make_unique<InterruptHandler>(*this);
    return *interrupts_;
}

std::span<std::byte> PciCard::RamWindow() const {
    const Window& w = windows_[0];
    if (!w.mapped || w.memory == nullptr) return {};
    return {w.memory, w.memory_size};
}

board::RegBlock* PciCard::RamBus() {
    if (!windows_[0].mapped || !kit_card_ || bridge_ != kBridgeTx49) return nullptr;
    return &kit_card_->ram_bus();
}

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
    interrupts_.reset();  // its routine is not called once the windows are gone
    for (Window& w : windows_) w = Window{};
    doorbell_regs_ = nullptr;
    mailbox_.detach();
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
        mailbox_.detach();
        return nullptr;
    }
    std::byte* const mailbox = windows_[0].memory + at;
    if (mailbox != mxidev() && !mailbox_.attach(mailbox, doorbell_regs_)) return nullptr;
    return mailbox;
}

void PciCard::LocateDirectory() {
    std::byte* const ram = windows_[0].memory;
    const std::uint32_t ram_size = windows_[0].memory_size;
    const auto position = [&](std::size_t word) {
        return wire::load<std::uint32_t>(mxidev(), word) & dpram_mask_;
    };
    // An area of the directory: its place in the window, or null when it does not lie wholly
    // inside the window (position 0 is the mailbox itself and names no area).
    const auto area = [&](std::uint32_t pos, std::int64_t size) -> std::byte* {
        if (pos == 0 || size <= 0 || !wire::fits(ram_size, pos, static_cast<std::size_t>(size)))
            return nullptr;
        return ram + pos;
    };

    const std::uint32_t gdc = position(kDirGdc);
    const std::int32_t stride = wire::load<std::int32_t>(mxidev(), kDirGdcStride);
    gdc_ = nullptr;
    gdc_stride_ = 0;
    if (stride >= kGdcBytesRead && stride % 8 == 0 && gdc % 8 == 0 &&
        area(gdc, static_cast<std::int64_t>(stride) * wire::kMaxAxes) != nullptr) {
        gdc_ = ram + gdc;
        gdc_stride_ = stride;
    }
    sysglobal_ = area(position(kDirSysGlobal), wire::load<std::int32_t>(mxidev(), kDirSysGlobalSize));
    const auto sized_area = [&](std::size_t word, std::byte*& p, std::int32_t& size) {
        size = wire::load<std::int32_t>(mxidev(), word + 4);
        p = area(position(word), size);
        if (p == nullptr) size = 0;
    };
    sized_area(kDirOstrace, ostrace_, ostrace_size_);
    sized_area(kDirHandshake, handshake_, handshake_size_);
    sized_area(kDirPciConfig, pcicfg_, pcicfg_size_);
}

std::int32_t PciCard::InitMxiDevice() {
    mailbox_.reset_steps();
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
    ci_ = reinterpret_cast<std::int32_t*>(mxidev() + kCiOffset);
    cd_ = reinterpret_cast<double*>(mxidev() + kCdOffset);
    LocateDirectory();
    const std::int32_t frequency = wire::load<std::int32_t>(mxidev(), kDirBusFrequency);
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
        std::memcpy(pcicfg_ + kPciConfigHeaderSize * written, f.config.data(), kPciConfigHeaderSize);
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

// ---- Waits and sends (the transport's, with the card's step counter) -------------------------

std::atomic_ref<std::int32_t> PciCard::Word(std::size_t offset) const {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(mxidev() + offset));
}

std::int32_t PciCard::Wait(mxi::Until until, std::int32_t op, std::int32_t limit) {
    return mailbox_.attached() ? mailbox_.wait(until, op, limit) : wire::kInitNoMailbox;
}

std::int32_t PciCard::Send(mxi::SendKind kind, std::int32_t op) {
    return mailbox_.attached() ? mailbox_.send(kind, op) : wire::kInitNoMailbox;
}

std::int32_t PciCard::TxWaitCommand() { return Wait(mxi::Until::not_busy, 0, mxi::kLongPolls); }
std::int32_t PciCard::TxWaitCommandShort() { return Wait(mxi::Until::idle, 0, mxi::kShortPolls); }

std::int32_t PciCard::RstMxiPtrs() {
    return mailbox_.attached() ? mailbox_.start(mxi::Until::not_busy, mxi::kLongPolls)
                               : wire::kInitNoMailbox;
}

std::int32_t PciCard::RstMxiPtrsShort() {
    return mailbox_.attached() ? mailbox_.start(mxi::Until::idle, mxi::kShortPolls)
                               : wire::kInitNoMailbox;
}

void PciCard::RingDoorbell(std::int32_t value) { mailbox_.ring(static_cast<std::uint32_t>(value)); }

void PciCard::OpCodeToLink(std::int32_t op) { Send(mxi::SendKind::N, op); }
std::int32_t PciCard::OpCodeToLinkC(std::int32_t op) { return Send(mxi::SendKind::C, op); }
std::int32_t PciCard::OpCodeToLinkW(std::int32_t op) { return Send(mxi::SendKind::W, op); }
std::int32_t PciCard::OpCodeToLinkZ(std::int32_t op) { return Send(mxi::SendKind::Z, op); }

std::int32_t PciCard::RxWaitResult(std::int32_t op) {
    return Wait(mxi::Until::echo, op, mxi::EchoLimit(op));
}

std::int32_t PciCard::RxWaitCommand(std::int32_t op) {
    return Wait(mxi::Until::taken, op, mxi::kLongPolls);
}

std::int32_t PciCard::RxWaitResultZ(std::int32_t op) {
    return Wait(mxi::Until::answer, op, mxi::kLongPolls);
}

std::int32_t PciCard::CheckZrmosBusy() const {
    return mailbox_.attached() ? mailbox_.command_word() : 0;
}

// ---- Packing (the transport's, by the alignment rule) -----------------------------------------

bool PciCard::WriteLink(const void* data, std::size_t length, std::size_t alignment) {
    return mailbox_.put_block(data, length, alignment);
}

bool PciCard::ByteToLink(char value) { return WriteLink(&value, 1, 1); }
bool PciCard::LongToLink(std::int32_t value) { return mailbox_.put_int(value); }
bool PciCard::DoubleToLink(double value) { return mailbox_.put_double(value); }

std::int32_t PciCard::ReadLink(void* buffer, std::size_t length, std::size_t alignment) {
    return mailbox_.get_block(buffer, length, alignment) ? static_cast<std::int32_t>(length) : 0;
}

std::int32_t PciCard::ByteFromLink(char* value) { return value ? ReadLink(value, 1, 1) : 0; }
std::int32_t PciCard::ByteFromLinkVoid() { return ReadLink(nullptr, 1, 1); }
std::int32_t PciCard::LongFromLink(std::int32_t* value) { return value ? ReadLink(value, 4, 4) : 0; }
std::int32_t PciCard::DoubleFromLink(double* value) { return value ? ReadLink(value, 8, 8) : 0; }

bool PciCard::SendAchsTab(std::int32_t* list) { return mailbox_.put_axis_list(list); }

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
    if (mxidev() == nullptr || data == nullptr || count == 0) return;
    if (SetTermIOSema(kTermIoHost)) {
        std::atomic_ref<std::int32_t> in_count = Word(kConsoleInCount);
        const std::int32_t have = in_count.load(std::memory_order_relaxed);
        if (have >= 0 && static_cast<std::size_t>(have) <= wire::kMxiConsoleInputLimit &&
            count <= wire::kMxiConsoleInputLimit - static_cast<std::size_t>(have)) {
            std::memcpy(mxidev() + kConsoleIn + have, data, count);
            in_count.store(have + static_cast<std::int32_t>(count), std::memory_order_relaxed);
        }
        ResetTermIOSema();
    }
    RingDoorbell(kDoorbellConsole);
}

std::int32_t PciCard::MonitorReadData(void* buffer) {
    if (mxidev() == nullptr || buffer == nullptr || !SetTermIOSema(kTermIoHost)) return 0;
    const std::int32_t written = Word(kConsoleWritten).load(std::memory_order_relaxed);
    const std::int32_t taken = Word(kConsoleTaken).load(std::memory_order_relaxed);
    std::int32_t copied = 0;
    if (taken >= 0 && written >= 1 && written <= static_cast<std::int32_t>(kConsoleOutputSize) &&
        written > taken) {
        copied = written - taken;
        std::memcpy(buffer, mxidev() + kConsoleOut + taken, static_cast<std::size_t>(copied));
        Word(kConsoleTaken).store(written, std::memory_order_relaxed);
    }
    ResetTermIOSema();
    return copied;
}

}  // namespace zmu::zmut5
