// The simulated controller card: the board kernel in one of its time modes, the board's devices
// at their addresses (CPLD, FPGA, TX49 timers and interrupt controller, PIO doorbell flags, DMA
// controller, the processor's dual-port RAM with the FPGA timer word), the plant behind the FPGA,
// the flash store, the boot environment, the RAM window with the board-owned shared records and
// the board kernel's trace and handshake areas, the controller's file folder, and the doorbell
// watcher that turns the host's doorbell into the mailbox interrupt. The board program runs one
// per card; tests run it in-process.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zmu/board/bootenv.h"
#include "zmu/board/devlock.h"
#include "zmu/board/flash.h"
#include "zmu/board/kernel.h"
#include "zmu/board/optionpeers.h"
#include "zmu/board/tx49.h"
#include "zmu/simboard/vcard.h"
#include "zmu/board/window.h"
#include "zmu/simboard/busclock.h"
#include "zmu/simboard/cpld.h"
#include "zmu/simboard/dma.h"
#include "zmu/simboard/fpga.h"
#include "zmu/simboard/hostwindows.h"
#include "zmu/simboard/physbus.h"
#include "zmu/simboard/pio.h"
#include "zmu/simboard/plant.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/zmustatus.h"

namespace zmuboard {

class DualPortRam;
class DualPortRamBase;
class OsTrace;

struct SimCardOptions {
    unsigned card = 0;
    zmu::board::TimeMode mode = zmu::board::TimeMode::Simulated;
    zmu::board::BoardClocks clocks;
    // true: the card's memory is the virtual card's shared memory (host programs can attach);
    // false: private memory of this process.
    bool shared_memory = true;
    zmu::board::BootEnv env;
    // The flash store's file; empty: no flash device.
    std::string flash_file;
    // FPGA channels with a velocity-mode drive in the plant (0 to 8); tests may add axes of their
    // own through plant() before the module is loaded.
    int plant_axes = 8;
    // Limit switches of plant axes (positions in counts): the upper switch is on at or above
    // `upper`, the lower one at or below `lower`. Channels without an entry have none.
    struct PlantLimits {
        int channel = 0;
        double lower = -1e12;
        double upper = 1e12;
    };
    std::vector<PlantLimits> plant_limits;
    // The controller's system data of its axes (the run-time's `axiscom` array), or null. Given,
    // each velocity-mode drive the card adds by default is commissioned to its axis (axis N on
    // FPGA channel N) whenever the axis's position gain or velocity feed-forward changes: its gain
    // (counts/s per volt) becomes the one that makes the feed-forward exact where the loop stays
    // stable with it (Kv T up to 1), else the one that gives the position loop a velocity gain of
    // half the sample rate (Kv T = 0.5), so that the machine follows what the loop commands; its
    // velocity loop's lag becomes a quarter of the position loop's time constant (Kv tau = 1/4),
    // so that the position loop over it is damped. A drive whose gain or lag was changed through
    // plant() keeps both. Null: the plant's default drives.
    const zmu::wire::AXISCOM* commission_from = nullptr;
    // Called at the first read of an incremental-encoder counter in each sample (by the
    // controller's sample counter), with the plant's position in whole counts as the encoder
    // channel holds it: the positions the controller saw, sample by sample. Empty: no trace.
    std::function<void(std::uint32_t sample, int channel, std::int64_t counts)> encoder_trace;
    // The controller's file folder (files the host sends and fetches); empty: none.
    std::string files_dir;
    // The folder standing for the controller's root file system (the update's sandbox); empty:
    // none.
    std::string root_dir;
    // The field-bus peers beside the board (owned by the caller, outliving the card); none by
    // default.
    zmu::board::OptionPeers peers;
    // The FPGA's build options (its system clock is the board's).
    zmu::simboard::Fpga::Config fpga;
};

// A card with shared memory has one board at a time: another process owns the card.
class CardInUse : public std::runtime_error {
  public:
    CardInUse(unsigned card, pid_t owner);
    pid_t owner() const { return owner_; }

  private:
    pid_t owner_;
};

class SimCard {
  public:
    // Throws CardInUse when another process owns the card, std::runtime_error on other failures.
    // With `owner`, the card is one this process owns already (a board rebuilt after a reset).
    explicit SimCard(SimCardOptions options,
                     std::optional<zmu::board::vcard::CardOwner> owner = std::nullopt);
    ~SimCard();
    SimCard(const SimCard&) = delete;
    SimCard& operator=(const SimCard&) = delete;

    zmu::board::Kernel& kernel() { return *kernel_; }
    zmu::simboard::Cpld& cpld() { return *cpld_; }
    zmu::simboard::Fpga& fpga() { return *fpga_; }
    zmu::simboard::Plant& plant() { return *plant_; }
    zmu::board::vcard::VcardRegs& regs() { return *regs_; }
    std::span<std::byte> window() { return window_; }
    bool reused_shared_memory() const { return reused_; }
    // The shared memory taken over was left by a run that did not end cleanly (killed, or ended
    // before it marked the card off); a clean stop leaves it marked off.
    bool took_over_unclean_end() const { return unclean_; }
    // Hands the card's ownership over, so that the card stays this process's while its board is
    // rebuilt.
    std::optional<zmu::board::vcard::CardOwner> TakeOwner() {
        return std::exchange(owner_, std::nullopt);
    }

    zmu::wire::MxiDev& mxidev();
    zmu::wire::SysGlobal& sysglobal();
    zmu::wire::GdC* gdc();
    zmu::wire::ZmuStatus& zmustatus();
    // Window offsets of the trace area (OSTRACE) and the handshake area.
    std::uint32_t ostrace_offset() const { return ostrace_offset_; }
    std::uint32_t handshake_offset() const { return handshake_offset_; }

    // How far the device accesses made so far run ahead of board time (0 when the bus is idle): a
    // context that waits this long has spent the bus time of its accesses.
    std::int64_t bus_lead_ns() const;

    // Times the sample watchdog raised its interrupt line.
    std::uint64_t watchdog_interrupts() const { return watchdog_irqs_.load(); }
    // The board's watchdogs that expired (CPLD or MIC706), in order.
    const std::vector<zmu::simboard::Cpld::Watchdog>& expired_watchdogs() const { return expired_; }

  private:
    class Polled;
    class HostSlots;
    class EncoderReads;
    void MapMemory();
    void PlaceRecords();
    void PlaceTraceAreas();
    void ShareMemory();
    void WatchDoorbell();
    void WaitRingRealTime(std::uint32_t rings);
    bool DoorbellPending() const;
    void Reschedule(Polled& p);
    // Commissions the default drives to their axes' loop gains (commission_from); false once no
    // drive is left to commission.
    bool CommissionDrives();
    // The input bits of the plant's switches, by input word (NoteSwitchInputs, once the plant
    // is built), and the digital inputs set from outside the board (the register page's
    // outside_inputs) ORed into the plant's inputs after each plant step (ApplyOutsideInputs).
    void NoteSwitchInputs();
    void ApplyOutsideInputs();

    SimCardOptions options_;
    // Held while the card exists: taken first, given up last.
    std::optional<zmu::board::vcard::CardOwner> owner_;
    std::unique_ptr<zmu::board::Kernel> kernel_;
    std::optional<zmu::board::vcard::Card> card_;
    std::unique_ptr<zmu::board::vcard::VcardRegs> private_regs_;
    std::vector<std::uint8_t> private_ram_;
    zmu::board::vcard::VcardRegs* regs_ = nullptr;
    std::span<std::byte> window_;
    bool reused_ = false;
    bool unclean_ = false;

    std::unique_ptr<zmu::board::WindowAllocator> allocator_;
    std::unique_ptr<zmu::board::FlashStore> flash_;
    std::unique_ptr<zmu::simboard::BusClock> bus_;
    std::unique_ptr<zmu::simboard::Fpga> fpga_;
    std::unique_ptr<zmu::simboard::Cpld> cpld_;
    std::unique_ptr<zmu::simboard::Plant> plant_;
    std::unique_ptr<zmu::board::Tx49Irc> irc_;
    std::unique_ptr<zmu::board::Tx49Timers> tx49_;
    std::unique_ptr<zmu::simboard::PioFlags> pio_;
    std::unique_ptr<zmu::simboard::MemBlock> ram_block_;
    std::unique_ptr<zmu::simboard::PhysBus> physbus_;
    std::unique_ptr<zmu::simboard::Dma> dma_;
    std::unique_ptr<HostSlots> host_slots_;
    std::unique_ptr<zmu::simboard::HostMemoryWindow> host_window_;
    std::unique_ptr<zmu::simboard::PciControllerRegs> pcic_;
    std::unique_ptr<EncoderReads> encoder_reads_;
    std::unique_ptr<Polled> fpga_polled_;
    std::unique_ptr<Polled> cpld_polled_;
    std::unique_ptr<DualPortRam> dpram_;
    std::unique_ptr<DualPortRamBase> dpram_base_;
    std::unique_ptr<Polled> dpram_polled_;
    std::unique_ptr<OsTrace> ostrace_;
    std::uint32_t ostrace_offset_ = 0, handshake_offset_ = 0;
    int ram_fd_ = -1;  // the RAM window's shared memory, for mappings of other processes

    // Held by every access to the polled devices and by their events (which run on a thread of
    // their own in real time); `device_lock_` is &devices_ there and none where one thread runs
    // the board (board/devlock.h).
    zmu::board::DeviceLock devices_;
    zmu::board::DeviceLock* device_lock_ = &devices_;
    std::uint32_t sysglobal_ = 0, gdc_ = 0, zmustatus_ = 0;
    // Plant axes commissioned to their axes (bit N: the default drive on channel N), the gain and
    // lag each was given last (a drive keeps a gain or lag of its user's), and the loop gains it
    // was given for.
    std::uint32_t commissioned_ = 0;
    std::uint16_t switch_inputs_[zmu::board::vcard::kOutsideInputWords] = {};
    std::uint16_t outside_applied_[zmu::board::vcard::kOutsideInputWords] = {};
    double drive_gain_[zmu::simboard::kFpgaChannels] = {};
    double drive_tau_[zmu::simboard::kFpgaChannels] = {};
    double loop_kp_[zmu::simboard::kFpgaChannels] = {};
    double loop_kfcv_[zmu::simboard::kFpgaChannels] = {};
    std::atomic<std::uint64_t> watchdog_irqs_{0};
    std::vector<zmu::simboard::Cpld::Watchdog> expired_;
    std::atomic<bool> watcher_stop_{false};
    std::atomic<bool> watcher_done_{false};
    std::thread watcher_;
};

}  // namespace zmuboard
