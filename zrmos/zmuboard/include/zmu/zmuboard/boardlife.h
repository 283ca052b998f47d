// The life of one simulated card in the board program: power-on (the run-time starts at once),
// running, and soft resets from the host.
//
// A soft reset (the host's reset port) unloads a running run-time and rebuilds the board (kernel,
// devices, plant; the shared memory stays, with whatever the host has loaded into the RAM
// window). What follows depends on the boot value the host wrote before the reset:
//  - flash mode (31): the processor stays in reset, the RAM window shows the flash to the host;
//  - otherwise: the boot monitor (monitor.h) runs on the console until a "g" command or its
//    autoboot starts the run-time again.
// A run-time that does not start leaves the board halted until the next reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "zmu/board/irq.h"

#include "zmu/zmuboard/monitor.h"
#include "zmu/zmuboard/simcard.h"

namespace zmuboard {

class DeviceServer;

class BoardLife {
  public:
    struct Module {
        int (*init)() = nullptr;
        void (*cleanup)() = nullptr;
    };

    // Builds the card (throws std::runtime_error like SimCard).
    BoardLife(SimCardOptions options, Module module, bool trace_leds);
    ~BoardLife();

    SimCard& card() { return *card_; }
    // Starts the run-time on the card at power-on; false when it did not start (board halted).
    bool PowerOn();
    // Runs until `stop` is set or, while the run-time runs, its board time reaches `end_ns`;
    // soft resets are handled on the way.
    void Run(const std::atomic<bool>& stop, std::int64_t end_ns);
    // Unloads a running run-time and prints the summary of the last run.
    void Finish();
    // From any thread: cuts the current kernel run short.
    void StopRun();

  private:
    enum class Phase { running, monitor, flash, halted };

    void WatchResets();
    bool StartRuntime();
    void StartDevices();
    void StopDevices();
    void StopRuntime();
    void Reset();
    void StartFromMonitor(BootMonitor::Start start);
    std::int64_t NextLook();
    void RunStep(std::int64_t end_ns);
    void PrintLeds();

    SimCardOptions options_;
    Module module_;
    bool trace_leds_;
    std::mutex card_lock_;  // the card while it is rebuilt (StopRun from the signal thread)
    std::optional<SimCard> card_;
    std::optional<BootMonitor> monitor_;
    std::unique_ptr<DeviceServer>
        devices_;  // the device and status-tree sockets while the run-time runs
    Phase phase_ = Phase::halted;
    std::uint32_t resets_seen_ = 0;
    // LED trace: the next entry to print and the last port printed.
    std::size_t led_next_ = 0;
    std::uint8_t led_last_ = 0x07;  // all dark at power-on
    // The current run: from the first look that finds the cycle running, the sample interrupts
    // the board saw and the device events.
    std::optional<std::int64_t> run_start_ns_;
    std::uint64_t start_events_ = 0;
    std::int64_t run_end_ns_ = 0;
    std::uint32_t run_end_samples_ = 0;
    zmu::board::IrqStats sample_line_{};
    std::uint64_t device_events_ = 0;
    std::optional<zmu::board::vcard::Card> page_;  // the reset watcher's view of the card
    std::atomic<bool> watcher_stop_{false};
    std::atomic<bool> watcher_done_{false};
    std::thread reset_watcher_;
};

}  // namespace zmuboard
