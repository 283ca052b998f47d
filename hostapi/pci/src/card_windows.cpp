/*
 * Finds one card among the enumerated PCI functions, keeps its configuration header and turns the
 * base addresses in that header into usable windows. The calls build on each other: FindCard
 * settles the header and the bridge type, SetupDevices picks the device table from the bridge
 * type, and the mapping calls combine that table with the header. The first mapping that gets past
 * its checks opens the board, and the windows then borrow pointers from it. Code that drops the
 * board must therefore forget the windows too.
 */
#include "card_windows.h"

#include <algorithm>
#include <cstring>

#include "kit.h"
#include "zmu/board/regblock.h"
#include "zmu/host/reports.h"
#include "zmu/wire/access.h"

namespace zmu::zmut5 {

namespace wire = zmu::wire;
using host::InitErrorText;
using host::KitError;
using host::Messages;
using host::ShowReport;

namespace {

constexpr std::uint32_t kIdTx49 = rtkit::kVendorDeviceTx49;
constexpr std::uint32_t kIdGt64115 = rtkit::kVendorDeviceGt64115;
// The index is the logical device number that MapPhysMem and MapIO take. Rows left empty, such as
// 2 and 4 to 14, have size 0, which MapPhysMem answers with 35.
const DeviceEntry kTx49Devices[kDeviceCount] = {
    {2, 0, 16 << 20},  // 0 RAM window with the mailbox
    {4, 0, 1 << 20},   // 1 processor registers (timer, doorbell, interrupt enable)
    {},
    {5, 0, 256},  // 3 reset and bank I/O ports
};

// Devices may share a range: 10 repeats 5, and 11 repeats 8. MapDefaultPhysMem relies on the
// positions of rows 9, 13 and 0, so rows cannot be reordered.
const DeviceEntry kGt64115Devices[kDeviceCount] = {
    {0, 0, 4 << 20},        {0, 0x400000, 4 << 20}, {1, 0, 4 << 20},         {1, 0x400000, 4 << 20},
    {2, 0x400000, 8 << 20}, {2, 0x800000, 1 << 20}, {2, 0xD00000, 16 << 20}, {3, 0, 12 << 20},
    {3, 0xC00000, 1 << 20}, {4, 0, 4096},           {2, 0x800000, 1 << 20},  {3, 0xC00000, 1 << 20},
    {2, 0, 4096},           {2, 0x400000, 4096},    {2, 0x1000000, 1 << 20},
};

std::uint32_t ConfigDword(const std::uint8_t* cfg, std::uint32_t reg) {
    // The mask aligns the register to a dword and keeps the load inside the 256-byte header: the
    // highest offset is 0xFC, whose four bytes end at 256.
    return wire::load<std::uint32_t>(cfg, reg & 0xFCu);
}

}  // namespace

CardWindows::CardWindows(std::int32_t index) : index_(index) {}

CardWindows::~CardWindows() = default;

std::span<std::byte> CardWindows::RamWindow() const {
    const Window& w = windows_[0];
    // A window can be mapped without host memory, so both conditions are needed before a span is
    // formed.
    if (!w.mapped || w.memory == nullptr) return {};
    return {w.memory, w.memory_size};
}

board::RegBlock* CardWindows::RamBus() {
    if (!windows_[0].mapped || !kit_card_ || bridge_ != kBridgeTx49) return nullptr;
    return &kit_card_->ram_bus();
}

board::RegBlock* CardWindows::Ports() const {
    // Only MapIO sets the io flag, so a window mapped as memory does not count as ports.
    return windows_[3].io ? windows_[3].regs : nullptr;
}

// ---- Search and windows -----------------------------------------------------------------------

bool CardWindows::FindCard(std::span<const rtkit::PciFunction> functions,
                           std::span<const std::uint32_t> ids) {
    // Counts matching functions, not positions on the bus: with index_ 1 the first match is passed
    // over and the second one is taken.
    std::int32_t matches = 0;
    for (const rtkit::PciFunction& f : functions) {
        const std::uint32_t word = f.vendor_device();
        for (std::uint32_t id : ids) {
            // A zero id is an empty slot in the list and matches nothing. The break further down
            // counts a function once even if the list holds its id twice.
            if (id == 0 || id != word) continue;
            if (matches == index_ && !found_) {
                std::memcpy(bus_data_.config, f.config.data(), sizeof bus_data_.config);
                bus_data_.bus = static_cast<std::int32_t>(f.location.bus);
                bus_data_.slot = static_cast<std::int32_t>(f.location.slot);
                bus_data_.function = 0;
                bus_data_.interrupt_line = f.interrupt_line();
                location_ = {f.location.bus, f.location.slot, 0};
                found_ = 1;
                // Any other accepted id leaves the bridge type unknown: the card counts as found,
                // but SetupDevices gives it no table and MapDefaultPhysMem returns 1.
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

void CardWindows::SetupDevices() {
    const DeviceEntry* table = nullptr;
    if (bridge_ == kBridgeTx49) {
        table = kTx49Devices;
        // The mask becomes the offset mask for controller addresses in PlaceInWindow. Here it
        // covers 16 MB, the size of device 0: 0xA0001000 becomes offset 0x1000.
        dpram_mask_ = 0xFFFFFF;
    } else if (bridge_ == kBridgeGt64115) {
        table = kGt64115Devices;
        dpram_mask_ = 0x1FFFFFFF;
    }
    // Without a table devices_ keeps its zero sizes, so later MapPhysMem calls end with 35.
    if (table != nullptr) std::copy(table, table + kDeviceCount, devices_);
}

std::uint32_t CardWindows::BaseAddress(std::int32_t group) const {
    if (group < 0 || group > 5) return 0;
    // Base address registers start at 0x10, four bytes apart: group 2 is read at 0x18. The low
    // four bits carry flags in a memory register and are cleared. A result of 0 means there is no
    // address.
    return ConfigDword(bus_data_.config, 0x10 + 4 * static_cast<std::uint32_t>(group)) & ~0xFu;
}

bool CardWindows::OpenBoard() {
    // The board is opened once and shared by the windows; later mappings reuse it.
    if (kit_card_) return true;
    std::error_code ec;
    kit_card_ = OpenKitCard(location_, &ec);
    if (!kit_card_) {
        // The report shows the base address of device 0, whichever window caused the opening.
        KitError(ec, "\u00bbMapPhysMem\u00ab",
                 win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]",
                                  BaseAddress(devices_[0].group)));
    }
    return kit_card_ != nullptr;
}

std::int32_t CardWindows::MapPhysMem(std::int32_t device) {
    if (device < 0 || device >= kDeviceCount) return 35;
    if (windows_[device].mapped) return 0;
    const DeviceEntry& d = devices_[device];
    const std::uint32_t base = BaseAddress(d.group);
    // A card that was not found has an all-zero header, so its base is 0 and the call ends here,
    // before any attempt to open the board.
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
        // Checked before the subtraction below, which would wrap around if the offset lay past the
        // end of the RAM.
        if (static_cast<std::size_t>(d.offset) >= ram.size()) {
            KitError(std::make_error_code(std::errc::bad_address), "\u00bbMapPhysMem\u00ab",
                     win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]",
                                      physical));
            return 36;
        }
        w.memory = reinterpret_cast<std::byte*>(ram.data()) + d.offset;
        // The size is cut to the RAM that really follows the offset, so RamWindow cannot reach
        // past the host memory.
        w.memory_size = static_cast<std::uint32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(d.size), ram.size() - d.offset));
    } else if (bridge_ == kBridgeTx49 && d.group == 4) {
        // Only regs is set, so this window counts as mapped while HasHostMemory stays false.
        w.regs = &kit_card_->registers();
    } else {
        KitError(
            std::make_error_code(std::errc::not_supported), "\u00bbMapPhysMem\u00ab",
            win::format_text("Error when mapping physical Memory [BaseAddress: 0x%x]", physical));
        return 36;
    }
    w.mapped = true;
    return 0;
}

std::int32_t CardWindows::MapIO(std::int32_t device) {
    if (device < 0 || device >= kDeviceCount) return 35;
    Window& w = windows_[device];
    if (w.mapped) return 0;
    if (!found_ || !OpenBoard()) return 36;
    // The port base is kept for GetMapAddresspApp only; register accesses go through the io_ports
    // block.
    w.io_base = BaseAddress(devices_[device].group);
    w.regs = &kit_card_->io_ports();
    w.io = true;
    w.mapped = true;
    return 0;
}

void CardWindows::ClearWindows() {
    for (Window& w : windows_) w = Window{};
    // This pointer is a copy of the register window's block, so it goes with the windows.
    // InitInternalRegs has to run again after a new mapping.
    doorbell_regs_ = nullptr;
}

void CardWindows::CloseBoard() {
    // The windows point into the opened board, so they are cleared before it is released.
    ClearWindows();
    kit_card_.reset();
}

std::int32_t CardWindows::MapDefaultPhysMem() {
    if (bridge_ == kBridgeTx49) {
        // Both windows are tried before either result is looked at, so each failure gets its own
        // report; the RAM window's code is returned first.
        const std::int32_t ram = MapPhysMem(0);
        const std::int32_t regs = MapPhysMem(1);
        if (ram != 0) return ram;
        if (regs != 0) return regs;
        // The result is not passed on; Ports() returns null if this mapping failed.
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

void CardWindows::InitInternalRegs() {
    if (bridge_ != kBridgeTx49 || !kit_card_) return;
    config_ports_ = 1;
    kit_card_->write_config(0x40, 0);
    // Without the register window the pointer stays null, which tells callers to use the
    // transport's doorbell word.
    if (windows_[1].mapped) doorbell_regs_ = windows_[1].regs;
}

void* CardWindows::GetMapAddresspApp(std::int32_t device) const {
    if (device < 0 || device >= kDeviceCount) return nullptr;
    const Window& w = windows_[device];
    // For an I/O window the result is a port number in pointer form and must not be dereferenced.
    // A window decoded register by register yields null even though it is mapped.
    if (w.io) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w.io_base));
    return w.memory;
}

bool CardWindows::HasHostMemory(std::int32_t device) const {
    return device >= 0 && device < kDeviceCount && windows_[device].memory != nullptr;
}

bool CardWindows::IsMapped(std::int32_t device) const {
    return device >= 0 && device < kDeviceCount && windows_[device].mapped;
}

// ---- Identity ---------------------------------------------------------------------------------

std::int32_t CardWindows::GetBoardSubSysDev() const {
    const std::uint32_t word = ConfigDword(bus_data_.config, 0x00);
    if (word != kIdTx49 && word != kIdGt64115) return 0;
    // Offset 0x2C holds the subsystem device in the upper half and the subsystem vendor in the
    // lower: 0x04015A52 is device 0x0401 of vendor 0x5A52.
    return static_cast<std::int32_t>(ConfigDword(bus_data_.config, 0x2C));
}

std::int32_t CardWindows::GetBoardType() const {
    const std::uint32_t word = ConfigDword(bus_data_.config, 0x00);
    const std::uint32_t sub = ConfigDword(bus_data_.config, 0x2C);
    // The same subsystem word counts only together with its own bridge id; a combination not
    // listed here gives 0.
    if (word == kIdTx49 && (sub == 0x04015A52 || sub == 0x06015A52)) return 32;
    if (word == kIdGt64115) {
        if (sub == 0x01015A52) return 8;
        if (sub == 0x02015A52) return 4;
        if (sub == 0x03015A52) return 16;
    }
    return 0;
}

}  // namespace zmu::zmut5
