// CardWindows: where a card of the PCI library sits on the bus and how its windows are reached.
//
// It finds its board among the functions of the PCI bus (in bus/slot order), keeps the board's
// configuration header, sets up the device table of the bridge type and maps the windows through
// the real-time kit: the RAM window as host memory, the register window and the I/O ports decoded
// register by register. It answers the board's identity from the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zmu/rtkit/pci.h"

namespace zmu::board {
class RegBlock;
}

namespace zmu::zmut5 {

inline constexpr int kDeviceCount = 15;

enum PCIBRIDGETYPE : std::int32_t {
    kBridgeUnknown = 0,
    kBridgeGt64115 = 1,
    kBridgeTx49 = 2,
};

// The card's 256-byte configuration header and its position.
struct PciBusData {
    std::uint8_t config[256];
    std::int32_t bus;
    std::int32_t slot;
    std::int32_t function;
    std::int32_t interrupt_line;
};
static_assert(sizeof(PciBusData) == 272);
static_assert(offsetof(PciBusData, bus) == 256);
static_assert(offsetof(PciBusData, interrupt_line) == 268);

// One logical device window: base address register (GT64115DEVICEGROUP), offset and size.
struct DeviceEntry {
    std::int32_t group = 0;
    std::int32_t offset = 0;
    std::int32_t size = 0;
};

class CardWindows {
  public:
    explicit CardWindows(std::int32_t index);
    ~CardWindows();
    CardWindows(const CardWindows&) = delete;
    CardWindows& operator=(const CardWindows&) = delete;

    bool found() const { return found_ != 0; }

    // ---- Search and windows ----
    // Card i is the i-th function (in bus/slot order) whose vendor/device word is one of the
    // non-zero ids. Keeps the header and position of the board when it matches.
    bool FindCard(std::span<const rtkit::PciFunction> functions,
                  std::span<const std::uint32_t> ids);
    // The device table and DPRAM mask of the bridge type.
    void SetupDevices();
    // 0; 35 the window is not available on this board; 36 the kit cannot map it.
    std::int32_t MapPhysMem(std::int32_t device);
    std::int32_t MapIO(std::int32_t device);
    // Forgets every window (the board stays open); CloseBoard also closes the board.
    void ClearWindows();
    void CloseBoard();
    // 0, 1 unknown bridge type, or the first failing mapping's code.
    std::int32_t MapDefaultPhysMem();
    void InitInternalRegs();
    // Host address of a mapped window, or the port base of an I/O window, or null.
    void* GetMapAddresspApp(std::int32_t device) const;
    // True when the window is mapped with host memory behind it.
    bool HasHostMemory(std::int32_t device) const;
    // The RAM window (application window 0) with the host memory behind it; empty while unmapped.
    std::span<std::byte> RamWindow() const;
    bool IsMapped(std::int32_t device) const;
    // The I/O ports (device 3) while they are mapped, else null.
    board::RegBlock* Ports() const;
    // The doorbell register block once the internal registers are set up; null: the doorbell is
    // the transport's word.
    board::RegBlock* Doorbell() const { return doorbell_regs_; }

    // ---- Identity ----
    std::int32_t GetBoardType() const;
    std::int32_t GetBoardSubSysDev() const;
    std::int32_t GetPciBridgeType() const { return bridge_; }
    std::int32_t GetDevSizeRAM() const { return devices_[0].size; }
    std::int32_t GetOffsetDpramMask() const { return static_cast<std::int32_t>(dpram_mask_); }
    const PciBusData& GetBusDataSelectedCard() const { return bus_data_; }
    std::string GetBusDataSelectedCardText() const;

    // ---- For the boot loader, the flash, the resets and the interrupts ----
    // The RAM window (device 0) as bus cycles (in flash mode the board flash; null while it is
    // not mapped).
    board::RegBlock* RamBus();
    // The register window (device 1), decoded register by register; null while not mapped.
    board::RegBlock* RegisterWindow() const {
        return windows_[1].mapped ? windows_[1].regs : nullptr;
    }
    // The card's number on the virtual bus (bus × 32 + slot).
    std::uint32_t BusNumber() const { return location_.bus * 32 + location_.slot; }
    // The opened board while its windows are mapped.
    rtkit::Card* KitCard() const { return kit_card_.get(); }

  private:
    std::uint32_t BaseAddress(std::int32_t group) const;
    bool OpenBoard();

    struct Window {
        std::byte* memory = nullptr;  // host memory behind the window
        std::uint32_t memory_size = 0;
        board::RegBlock* regs = nullptr;  // a window decoded register by register
        std::uint32_t io_base = 0;        // port base of an I/O window
        bool io = false;
        bool mapped = false;
    };

    std::int32_t index_;
    std::int32_t found_ = 0;
    std::int32_t config_ports_ = 0;
    std::int32_t bridge_ = kBridgeUnknown;
    std::uint32_t dpram_mask_ = 0;
    Window windows_[kDeviceCount];
    DeviceEntry devices_[kDeviceCount];
    PciBusData bus_data_{};
    rtkit::PciLocation location_{};
    std::unique_ptr<rtkit::Card> kit_card_;  // the opened board while windows are mapped
    board::RegBlock* doorbell_regs_ = nullptr;
};

}  // namespace zmu::zmut5
