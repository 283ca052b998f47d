// PciCard: one controller card of the PCI library.
//
// It finds its board among the functions of the PCI bus, maps the board's windows through the
// real-time kit, locates the mailbox (MXIDEV) in the RAM window and reads its directory, and
// offers the board timer, delays and resets and the console exchange. Its mailbox exchange (the
// waits with their poll limits and the fatal-access state, the sends with the doorbell, the
// packing by the alignment rule) is the mailbox transport of hostapi/mxi with its steps counted
// per card; the operations below give it the names of the library's link layer.
//
// Everything the card reads from the board's memory (directory positions and sizes, console
// counters) is checked against the window before it is used; everything a caller hands in
// (lengths, alignments, axis numbers, axis-list counts) is checked before a byte is copied.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/mxidev.h"

namespace zmu::board {
class RegBlock;
}

namespace zmu::zmut5 {

class InterruptHandler;

inline constexpr int kDeviceCount = 15;

enum PCIBRIDGETYPE : std::int32_t {
    kBridgeUnknown = 0,
    kBridgeGt64115 = 1,
    kBridgeTx49 = 2,
};

// Usage values of the terminal-I/O semaphore at the start of the mailbox.
enum TSEMUSAGE : std::int32_t {
    kTermIoFree = 0,
    kTermIoHost = 2,
};

// Host side of the console exchange through the mailbox.
inline constexpr std::size_t kConsoleOutputSize = sizeof(wire::MxiConsole::outbuf);
inline constexpr std::int32_t kDoorbellConsole = 2048;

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

class PciCard {
public:
    explicit PciCard(std::int32_t index);
    ~PciCard();
    PciCard(const PciCard&) = delete;
    PciCard& operator=(const PciCard&) = delete;

    std::int32_t index() const { return index_; }
    bool found() const { return found_ != 0; }

    // ---- Search and windows ----
    // Card i is the i-th function (in bus/slot order) whose vendor/device word is one of the
    // non-zero ids. Keeps the header and position of the board when it matches.
    bool FindCard(std::span<const rtkit::PciFunction> functions, std::span<const std::uint32_t> ids);
    // The device table and DPRAM mask of the bridge type.
    void SetupDevices();
    // 0; 35 the window is not available on this board; 36 the kit cannot map it.
    std::int32_t MapPhysMem(std::int32_t device);
    std::int32_t MapIO(std::int32_t device);
    void UnMapPhysMem();
    void ClearMemspacePointers();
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

    // ---- Mailbox and directory ----
    // Locates the mailbox and reads its directory: 0, or 39 when the card has none.
    std::int32_t InitMxiDevice();
    // Locates the mailbox again (the bank register is read anew); null when there is none.
    std::byte* GetpMxiDev();
    std::byte* mxidev() const { return mailbox_.area().data(); }
    // The card's mailbox transport (attached while the card has a mailbox).
    mxi::Mailbox& mailbox() { return mailbox_; }
    // The axis's GDC record; null without a directory or for an axis outside 0..25.
    std::byte* GetpGDC(std::int32_t axis) const;
    std::int32_t* ci() const { return ci_; }
    double* cd() const { return cd_; }
    std::byte* sysglobal() const { return sysglobal_; }
    std::byte* ostrace() const { return ostrace_; }
    std::int32_t ostrace_size() const { return ostrace_size_; }
    std::byte* handshake() const { return handshake_; }
    std::int32_t handshake_size() const { return handshake_size_; }
    // Fills the controller's PCI-configuration table (TX49): headers written, or -1.
    std::int32_t GetConfigs();

    // ---- Identity ----
    std::int32_t GetBoardType() const;
    std::int32_t GetBoardSubSysDev() const;
    std::int32_t GetPciBridgeType() const { return bridge_; }
    std::int32_t GetRegBank16m() const { return register_bank_; }
    std::int32_t GetCpuBusFrequency() const { return bus_frequency_; }
    std::int32_t GetDevSizeRAM() const { return devices_[0].size; }
    std::int32_t GetOffsetDpramMask() const { return static_cast<std::int32_t>(dpram_mask_); }
    const PciBusData& GetBusDataSelectedCard() const { return bus_data_; }
    std::string GetBusDataSelectedCardText() const;

    // ---- Board timer, delays, resets ----
    std::uint32_t ReadTimer();
    bool CheckRunningTimer();
    bool CheckTimeDiff(double seconds, bool restart);
    void Delay(double seconds);
    void LocalCpuWarmReset();
    void LocalCpuSoftReset(std::int32_t mode);
    void FlexReset();

    // ---- Waits and sends (each wait step is 3 µs) ----
    std::int32_t TxWaitCommand();       // while the command word > 0: 0 / -3
    std::int32_t TxWaitCommandShort();  // while the command word != 0, short limit: 0 / -3
    // Waits as TxWaitCommand (or the short variant) and puts both data pointers at the start of
    // their areas in any case; returns the wait's status.
    std::int32_t RstMxiPtrs();
    std::int32_t RstMxiPtrsShort();
    // The sends write nothing while the card fails its waits at once (fatal-access state).
    void OpCodeToLink(std::int32_t op);
    std::int32_t OpCodeToLinkC(std::int32_t op);  // until the command word changes: 0 / -4
    std::int32_t OpCodeToLinkW(std::int32_t op);  // until the echo: 0 / -1 / -4
    std::int32_t OpCodeToLinkZ(std::int32_t op);  // echo 0, another answer as it stands, -4
    std::int32_t RxWaitResult(std::int32_t op);
    std::int32_t RxWaitCommand(std::int32_t op);
    std::int32_t RxWaitResultZ(std::int32_t op);
    std::int32_t CheckZrmosBusy() const;
    void ClearFatalAccessErrors() { mailbox_.reset_steps(); }
    // True while every wait with the long limit fails at once.
    bool Failed() const { return mailbox_.failed(); }
    void RingDoorbell(std::int32_t value);

    // ---- Packing; false or 0 (nothing copied) when the item would leave its area ----
    bool ByteToLink(char value);
    bool LongToLink(std::int32_t value);
    bool DoubleToLink(double value);
    bool WriteLink(const void* data, std::size_t length, std::size_t alignment);
    std::int32_t ByteFromLink(char* value);
    std::int32_t ByteFromLinkVoid();
    std::int32_t LongFromLink(std::int32_t* value);
    std::int32_t DoubleFromLink(double* value);
    std::int32_t ReadLink(void* buffer, std::size_t length, std::size_t alignment);
    // The axis list: count word, (count & 0xFFFFFF) axes, the extra words of bits 31 and 29,
    // which are cleared in the caller's count word once sent. Nothing is written (false) when
    // the list does not fit into the command data.
    bool SendAchsTab(std::int32_t* list);

    // ---- Console exchange ----
    void MonitorWriteData(const void* data, std::size_t count);
    std::int32_t MonitorReadData(void* buffer);

    // ---- Boot loader, flash and host memory ----
    // The RAM window (device 0) as bus cycles (in flash mode the board flash; null while it is
    // not mapped).
    board::RegBlock* RamBus();
    // The register window (device 1), decoded register by register; null while not mapped.
    board::RegBlock* RegisterWindow() const { return windows_[1].mapped ? windows_[1].regs : nullptr; }
    // The card's number on the virtual bus (bus × 32 + slot).
    std::uint32_t BusNumber() const { return location_.bus * 32 + location_.slot; }
    // The opened board while its windows are mapped.
    rtkit::Card* KitCard() const { return kit_card_.get(); }

    // ---- Board interrupts ----
    InterruptHandler& interrupts();

private:
    std::int32_t Wait(mxi::Until until, std::int32_t op, std::int32_t limit);
    std::int32_t Send(mxi::SendKind kind, std::int32_t op);
    std::atomic_ref<std::int32_t> Word(std::size_t offset) const;
    std::uint32_t BaseAddress(std::int32_t group) const;
    bool OpenBoard();
    void LocateDirectory();
    bool SetTermIOSema(std::int32_t usage);
    void ResetTermIOSema();
    void DelaySlices(double seconds);

    struct Window {
        std::byte* memory = nullptr;        // host memory behind the window
        std::uint32_t memory_size = 0;
        board::RegBlock* regs = nullptr;    // a window decoded register by register
        std::uint32_t io_base = 0;          // port base of an I/O window
        bool io = false;
        bool mapped = false;
    };

    // Fields in the order of the card object.
    std::int32_t index_;
    std::int32_t found_ = 0;
    std::int32_t config_ports_ = 0;
    std::int32_t bridge_ = kBridgeUnknown;
    std::int32_t register_bank_ = 0;
    std::int32_t bus_frequency_ = 0;
    std::uint32_t timer_start_ = 0;
    std::int32_t* ci_ = nullptr;
    double* cd_ = nullptr;
    std::byte* gdc_ = nullptr;
    std::int32_t gdc_stride_ = 0;
    std::byte* sysglobal_ = nullptr;
    std::byte* ostrace_ = nullptr;
    std::int32_t ostrace_size_ = 0;
    std::byte* handshake_ = nullptr;
    std::int32_t handshake_size_ = 0;
    std::byte* pcicfg_ = nullptr;
    std::int32_t pcicfg_size_ = 0;
    std::uint32_t dpram_mask_ = 0;
    Window windows_[kDeviceCount];
    DeviceEntry devices_[kDeviceCount];
    PciBusData bus_data_{};
    rtkit::PciLocation location_{};
    std::unique_ptr<rtkit::Card> kit_card_;  // the opened board while windows are mapped
    std::unique_ptr<InterruptHandler> interrupts_;
    board::RegBlock* doorbell_regs_ = nullptr;  // null: the doorbell is the transport's word
    mxi::Mailbox mailbox_{mxi::StepCount::per_card};
};

}  // namespace zmu::zmut5
