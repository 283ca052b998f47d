#include "zmu/zmuboard/boardlife.h"

#include <cstdio>
#include <thread>

namespace zmuboard {

namespace vc = zmu::board::vcard;

namespace {

// How long the board waits for console input or a reset in one step outside a run.
constexpr std::chrono::milliseconds kIdleSlice{10};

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
}

BoardLife::~BoardLife() {
    std::lock_guard<std::mutex> g(card_lock_);
    monitor_.reset();
    card_.reset();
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
                    static_cast<unsigned long long>(trace[led_next_].t_ns / 1000), port & 1 ? "off" : "on",
                    port & 2 ? "off" : "on", port & 4 ? "off" : "on");
    }
    std::fflush(stdout);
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
        std::fprintf(stderr, "zmuboard: card %u: zrmoslkm did not start (%d)\n", options_.card, result);
        vc::set_board_state(card_->regs(), vc::kBoardHalted);
        phase_ = Phase::halted;
        return false;
    }
    vc::set_board_state(card_->regs(), vc::kBoardRunning);
    std::printf("zmuboard: card %u running\n", options_.card);
    std::fflush(stdout);
    phase_ = Phase::running;
    return true;
}

void BoardLife::StopRuntime() {
    zmu::board::Kernel& kernel = card_->kernel();
    run_end_ns_ = kernel.now_ns();
    run_end_samples_ = card_->zmustatus().samples;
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
        card_.reset();
        card_.emplace(options_);  // the same shared memory, taken over
    }
    led_next_ = 0;
    led_last_ = 0x07;
    const std::uint32_t boot = vc::word(card_->regs().boot_value).load(std::memory_order_acquire) & 0xFFu;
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

void BoardLife::RunStep(std::int64_t end_ns) {
    zmu::board::Kernel& kernel = card_->kernel();
    const std::int64_t step = std::min<std::int64_t>(end_ns, (kernel.now_ns() / 1'000'000 + 1) * 1'000'000);
    kernel.run_until(step);
    PrintLeds();
    if (!run_start_ns_ && card_->zmustatus().ndxrstatus == 14) {
        run_start_ns_ = kernel.now_ns();
        run_start_samples_ = card_->zmustatus().samples;
    }
}

// Runs in steps of 1 ms of board time while the run-time runs, and in idle slices otherwise.
void BoardLife::Run(const std::atomic<bool>& stop, std::int64_t end_ns) {
    while (!stop) {
        uint32_t& resets = card_->regs().reset_request;
        const std::uint32_t now_resets = vc::word(resets).load(std::memory_order_acquire);
        if (now_resets != resets_seen_) {
            resets_seen_ = now_resets;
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
    if (phase_ == Phase::running) StopRuntime();
    const zmu::wire::ZmuStatus& zs = card_->zmustatus();
    std::printf("zmuboard: card %u stopped at %lld us: state %u, samples %u, watchdog interrupts %llu\n",
                options_.card, static_cast<long long>(run_end_ns_ / 1000), zs.ndxrstatus, run_end_samples_,
                static_cast<unsigned long long>(card_->watchdog_interrupts()));
    if (run_start_ns_ && run_end_samples_ > run_start_samples_) {
        const double span_us = static_cast<double>(run_end_ns_ - *run_start_ns_) / 1000.0;
        std::printf(
            "zmuboard: mean sample period %.3f us over %.0f us (%u samples), "
            "sample period min %u max %u us\n",
            span_us / (run_end_samples_ - run_start_samples_), span_us, run_end_samples_ - run_start_samples_,
            zs.sampleperiodmin, zs.sampleperiodmax);
    }
    std::fflush(stdout);
}

}  // namespace zmuboard
