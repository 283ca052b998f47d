#include "zmu/zmuboard/boardlife.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "devserver.h"
#include "zmu/board/irq.h"
#include "zmu/simboard/vcard.h"

namespace zmuboard {

namespace vc = zmu::board::vcard;

namespace {

// How long the board waits for console input or a reset in one step outside a run.
constexpr std::chrono::milliseconds kIdleSlice{10};
// While the run-time runs, the board program looks at the board this often (board time): LED
// changes are printed and the start of the running cycle is noted. Every look wakes the program,
// so it stays rare; a stop signal or a reset ends a step at once. In real time, once the cycle
// runs and no LED changes are printed, there is nothing left to look for: the program sleeps
// until the end of the run, a stop signal or a reset.
constexpr std::int64_t kLookNs = 50'000'000;
// The sample cycle's state once it runs.
constexpr std::uint32_t kNdxrRunning = 14;

// Whole microseconds, rounded.
unsigned long long Micros(std::int64_t ns) {
    return static_cast<unsigned long long>((ns + 500) / 1000);
}

// Loading and unloading must not be cut short by a stop signal, so they run until they are done
// (a stop during the load takes effect once the module is loaded, and then unloads it).
void RunToEnd(zmu::board::Kernel& kernel, zmu::board::Context& ctx) {
    while (!kernel.run_until_done(ctx)) {
    }
}

}  // namespace

BoardLife::BoardLife(SimCardOptions options, Module module, bool trace_leds)
    : options_(std::move(options)), module_(module), trace_leds_(trace_leds) {
    card_.emplace(options_);
    resets_seen_ = vc::word(card_->regs().reset_request).load(std::memory_order_acquire);
    if (options_.shared_memory) {
        page_.emplace(vc::Card::open(options_.card));  // stays mapped while the board is rebuilt
        reset_watcher_ = std::thread([this] { WatchResets(); });
    }
}

BoardLife::~BoardLife() {
    watcher_stop_ = true;
    // The watcher sleeps without a time-out.
    if (reset_watcher_.joinable()) {
        vc::futex_wake_until(page_->regs().reset_request, watcher_done_);
        reset_watcher_.join();
    }
    std::lock_guard<std::mutex> g(card_lock_);
    monitor_.reset();
    devices_.reset();
    card_.reset();
}

// A reset request from the host cuts the current kernel run short, so that the board takes it at
// once. The watcher has a mapping of the register page of its own, which stays while the board
// (and its mapping) is rebuilt. It sleeps until the host's reset wakes it (the host wakes the
// request word's sleepers with every request) or the board program ends.
void BoardLife::WatchResets() {
    pthread_setname_np(pthread_self(), "resets");
    std::uint32_t& resets = page_->regs().reset_request;
    std::uint32_t seen = vc::word(resets).load(std::memory_order_acquire);
    while (!watcher_stop_) {
        vc::futex_wait(resets, seen);
        const std::uint32_t now = vc::word(resets).load(std::memory_order_acquire);
        if (now == seen) continue;
        seen = now;
        StopRun();
    }
    watcher_done_ = true;
}

void BoardLife::StopRun() {
    std::lock_guard<std::mutex> g(card_lock_);
    if (card_) card_->kernel().stop_run();
}

// Prints the LED port changes recorded since the last call.
void BoardLife::PrintLeds() {
    const auto& trace = card_->cpld().led_trace();
    for (; led_next_ < trace.size(); ++led_next_) {
        const std::uint8_t port = trace[led_next_].port & 0x07;
        if (port == led_last_) continue;
        led_last_ = port;
        if (!trace_leds_) continue;
        std::printf("led %llu us: green %s yellow %s red %s\n",
                    static_cast<unsigned long long>(trace[led_next_].t_ns / 1000),
                    port & 1 ? "off" : "on", port & 2 ? "off" : "on", port & 4 ? "off" : "on");
    }
    std::fflush(stdout);
}

// The device and the status tree for the controller's own programs, once the module has
// registered its device.
void BoardLife::StartDevices() {
    devices_ = std::make_unique<DeviceServer>(card_->kernel(), vc::state_dir(options_.card));
    std::string error;
    if (!devices_->Start(&error))
        std::fprintf(stderr, "zmuboard: card %u: no device sockets: %s\n", options_.card,
                     error.c_str());
}

// Requests in work finish on the running board; then the sockets go.
void BoardLife::StopDevices() {
    if (!devices_) return;
    devices_->Stop();
    devices_.reset();
}

bool BoardLife::StartRuntime() {
    int result = 0;
    zmu::board::Kernel& kernel = card_->kernel();
    zmu::board::Context& insmod =
        kernel.spawn("insmod", zmu::board::ContextKind::Main, [&] { result = module_.init(); });
    RunToEnd(kernel, insmod);
    PrintLeds();
    run_start_ns_.reset();
    if (result != 0) {
        std::fprintf(stderr, "zmuboard: card %u: zrmoslkm did not start (%d)\n", options_.card,
                     result);
        vc::set_board_state(card_->regs(), vc::kBoardHalted);
        phase_ = Phase::halted;
        return false;
    }
    vc::set_board_state(card_->regs(), vc::kBoardRunning);
    StartDevices();
    std::printf("zmuboard: card %u running\n", options_.card);
    std::fflush(stdout);
    phase_ = Phase::running;
    return true;
}

void BoardLife::StopRuntime() {
    zmu::board::Kernel& kernel = card_->kernel();
    run_end_ns_ = kernel.now_ns();
    run_end_samples_ = card_->zmustatus().samples;
    if (run_start_ns_) {
        sample_line_ = zmu::board::irq_stats(zmu::board::kIrqSample);
        device_events_ = kernel.event_count() - start_events_;
    }
    StopDevices();
    zmu::board::Context& rmmod =
        kernel.spawn("rmmod", zmu::board::ContextKind::Main, [this] { module_.cleanup(); });
    RunToEnd(kernel, rmmod);
    PrintLeds();
    phase_ = Phase::halted;
}

bool BoardLife::PowerOn() {
    monitor_.emplace(card_->regs(), card_->window(), options_.card, BootMonitor::kAutobootDelay);
    monitor_->PowerOn();
    return StartRuntime();
}

void BoardLife::Reset() {
    if (phase_ == Phase::running) StopRuntime();
    {
        std::lock_guard<std::mutex> g(card_lock_);
        monitor_.reset();
        std::optional<vc::CardOwner> owner = card_->TakeOwner();  // the card stays this process's
        card_.reset();
        card_.emplace(options_, std::move(owner));  // the same shared memory, taken over
    }
    led_next_ = 0;
    led_last_ = 0x07;
    const std::uint32_t boot =
        vc::word(card_->regs().boot_value).load(std::memory_order_acquire) & 0xFFu;
    std::printf("zmuboard: card %u reset (boot value %u)\n", options_.card, boot);
    std::fflush(stdout);
    if (boot == vc::kBootFlashMode) {
        vc::set_board_state(card_->regs(), vc::kBoardFlash);
        phase_ = Phase::flash;
        return;
    }
    monitor_.emplace(card_->regs(), card_->window(), options_.card, BootMonitor::kAutobootDelay);
    monitor_->Reset();
    phase_ = Phase::monitor;
}

void BoardLife::StartFromMonitor(BootMonitor::Start start) {
    if (start == BootMonitor::Start::none) return;
    if (start == BootMonitor::Start::jump)
        std::printf("zmuboard: card %u: monitor: jump to %08x\n", options_.card, monitor_->entry());
    else
        std::printf("zmuboard: card %u: monitor: autoboot\n", options_.card);
    StartRuntime();
}

// The board time of the next look (kForever: none).
std::int64_t BoardLife::NextLook() {
    zmu::board::Kernel& kernel = card_->kernel();
    if (kernel.mode() == zmu::board::TimeMode::RealTime && run_start_ns_ && !trace_leds_)
        return zmu::board::Kernel::kForever;
    return (kernel.now_ns() / kLookNs + 1) * kLookNs;
}

void BoardLife::RunStep(std::int64_t end_ns) {
    zmu::board::Kernel& kernel = card_->kernel();
    kernel.run_until(std::min<std::int64_t>(end_ns, NextLook()));
    PrintLeds();
    if (!run_start_ns_ && card_->zmustatus().ndxrstatus == kNdxrRunning) {
        run_start_ns_ = kernel.now_ns();
        zmu::board::reset_irq_stats(zmu::board::kIrqSample);
        start_events_ = kernel.event_count();
    }
}

// Runs in looks of board time while the run-time runs, and in idle slices otherwise.
void BoardLife::Run(const std::atomic<bool>& stop, std::int64_t end_ns) {
    while (!stop) {
        uint32_t& resets = card_->regs().reset_request;
        const std::uint32_t now_resets = vc::word(resets).load(std::memory_order_acquire);
        if (now_resets != resets_seen_) {
            resets_seen_ = now_resets;
            // The console as the reset leaves it, at once: what the host writes while the old
            // run-time is being unloaded is for the monitor.
            BootMonitor::ClearConsole(card_->window());
            Reset();
            continue;
        }
        switch (phase_) {
            case Phase::running:
                if (card_->kernel().now_ns() >= end_ns) return;
                RunStep(end_ns);
                break;
            case Phase::monitor:
                StartFromMonitor(monitor_->Poll(kIdleSlice));
                break;
            case Phase::flash:
            case Phase::halted:
                vc::futex_wait(resets, resets_seen_, std::chrono::nanoseconds(kIdleSlice).count());
                break;
        }
    }
}

void BoardLife::Finish() {
    // The program ends after this unload, and the board's devices with it.
    zmu::board::set_final_unload(true);
    if (phase_ == Phase::running) StopRuntime();
    const zmu::wire::ZmuStatus& zs = card_->zmustatus();
    std::printf(
        "zmuboard: card %u stopped at %lld us: state %u, samples %u, watchdog interrupts %llu\n",
        options_.card, static_cast<long long>(run_end_ns_ / 1000), zs.ndxrstatus, run_end_samples_,
        static_cast<unsigned long long>(card_->watchdog_interrupts()));
    // The periods between the sample interrupts the board saw, however short the run (the
    // controller's own figures only start two seconds into the cycle).
    const zmu::board::IrqStats& line = sample_line_;
    if (line.runs >= 2) {
        const std::uint64_t periods = line.runs - 1;
        const double span_us = static_cast<double>(line.last_run_ns - line.first_run_ns) / 1000.0;
        std::printf(
            "zmuboard: mean sample period %.3f us over %.0f us (%llu samples), sample period min "
            "%llu "
            "max %llu us, %llu device events\n",
            span_us / static_cast<double>(periods), span_us,
            static_cast<unsigned long long>(periods), Micros(line.min_interval_ns),
            Micros(line.max_interval_ns), static_cast<unsigned long long>(device_events_));
    }
    std::fflush(stdout);
}

}  // namespace zmuboard
