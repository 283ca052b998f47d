// zmuboard: the board program of one simulated controller card.
//
//   zmuboard --card N [--time rt|sim|paced] [--env FILE] [--run-ms MS] [--trace leds]
//            [--module PATH]
//
// It takes the card (a card that another running board program owns is refused with exit code 3),
// creates (or takes over) the card's shared memory, runs the simulated board and plant, and
// loads the controller run-time `zrmoslkm` when the board boots. The controller's log goes to
// standard output. SIGTERM or SIGINT unloads the run-time (its stop sequence blinks the LEDs)
// and ends the program with 0, leaving the shared memory for the next start; --run-ms does the
// same after MS milliseconds of board time. The controller's log includes the sample cycle's
// state changes with their sample-timer settings; --trace leds adds one line per LED change.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "zmu/board/irq.h"
#include "zmu/board/log.h"
#include "zmu/zmuboard/simcard.h"

namespace {

// Exit codes.
constexpr int kExitFailed = 1;     // the start-up failed
constexpr int kExitUsage = 2;      // a bad command line
constexpr int kExitCardInUse = 3;  // another board program owns the card

// The sample cycle's state once it runs.
constexpr std::uint32_t kNdxrRunning = 14;

struct Args {
    unsigned card = 0;
    zmu::board::TimeMode mode = zmu::board::TimeMode::RealTime;
    std::string env_file;
    std::optional<std::int64_t> run_ms;
    bool trace_leds = false;
    std::string module;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: zmuboard --card N [--time rt|sim|paced] [--env FILE] [--run-ms MS] "
                 "[--trace leds] [--module PATH]\n");
}

template <class T>
bool Number(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<Args> Parse(int argc, char** argv) {
    Args a;
    bool have_card = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zmuboard: %s needs a value\n", argv[i]);
            return std::nullopt;
        }
        const std::string_view val = argv[++i];
        if (opt == "--card") {
            if (!Number(val, a.card) || a.card > 255) {
                std::fprintf(stderr, "zmuboard: bad card number '%s'\n", argv[i]);
                return std::nullopt;
            }
            have_card = true;
        } else if (opt == "--time") {
            if (val == "rt")
                a.mode = zmu::board::TimeMode::RealTime;
            else if (val == "sim")
                a.mode = zmu::board::TimeMode::Simulated;
            else if (val == "paced")
                a.mode = zmu::board::TimeMode::Paced;
            else {
                std::fprintf(stderr, "zmuboard: unknown time mode '%s'\n", argv[i]);
                return std::nullopt;
            }
        } else if (opt == "--env") {
            a.env_file = val;
        } else if (opt == "--run-ms") {
            std::int64_t ms = 0;
            if (!Number(val, ms) || ms < 0 || ms > 1'000'000'000) {
                std::fprintf(stderr, "zmuboard: bad --run-ms '%s'\n", argv[i]);
                return std::nullopt;
            }
            a.run_ms = ms;
        } else if (opt == "--trace") {
            if (val != "leds") {
                std::fprintf(stderr, "zmuboard: unknown trace '%s'\n", argv[i]);
                return std::nullopt;
            }
            a.trace_leds = true;
        } else if (opt == "--module") {
            a.module = val;
        } else {
            std::fprintf(stderr, "zmuboard: unknown option '%s'\n", argv[i - 1]);
            return std::nullopt;
        }
    }
    if (!have_card) {
        std::fprintf(stderr, "zmuboard: --card is required\n");
        return std::nullopt;
    }
    return a;
}

// The card's state directory: $XDG_STATE_HOME/zmu/card<N> (default ~/.local/state).
std::filesystem::path StateDir(unsigned card) {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        base = std::filesystem::path(h) / ".local" / "state";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "zmu" / ("card" + std::to_string(card));
}

// The module beside the program, else in the library folder beside the program's folder (the
// build's bin/ and lib/).
std::string DefaultModulePath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "zrmoslkm.so";
    const auto beside = self.parent_path() / "zrmoslkm.so";
    if (std::filesystem::exists(beside, ec)) return beside.string();
    return (self.parent_path().parent_path() / "lib" / "zrmoslkm.so").string();
}

// Prints the LED port changes recorded since the last call.
class LedTrace {
  public:
    explicit LedTrace(bool on) : on_(on) {}
    void Print(zmuboard::SimCard& card) {
        const auto& trace = card.cpld().led_trace();
        for (; next_ < trace.size(); ++next_) {
            const std::uint8_t port = trace[next_].port & 0x07;
            if (port == last_) continue;
            last_ = port;
            if (!on_) continue;
            std::printf("led %llu us: green %s yellow %s red %s\n",
                        static_cast<unsigned long long>(trace[next_].t_ns / 1000),
                        port & 1 ? "off" : "on", port & 2 ? "off" : "on", port & 4 ? "off" : "on");
        }
        std::fflush(stdout);
    }

  private:
    bool on_;
    std::size_t next_ = 0;
    std::uint8_t last_ = 0x07;  // all dark at power-on
};

std::atomic<bool> g_stop{false};
std::atomic<bool> g_exiting{false};

// What the closing statistics report of the run.
struct RunFigures {
    std::int64_t end_ns = 0;
    std::uint32_t end_samples = 0;
    // From the first look that found the cycle running: the sample interrupts the board saw and
    // the device events.
    zmu::board::IrqStats sample_line;
    std::uint64_t device_events = 0;
};

// The board program looks at the board this often (board time): LED changes are printed and the
// start of the running cycle is noted. Every look wakes the program, so it stays rare; a stop
// signal ends a step at once.
constexpr std::int64_t kLookNs = 50'000'000;

// Runs the board until a stop signal or the end of `run_ms`.
RunFigures RunBoard(zmu::board::Kernel& kernel, zmuboard::SimCard& card, LedTrace& leds,
                    std::optional<std::int64_t> run_ms) {
    const std::int64_t end_ns = run_ms ? *run_ms * 1'000'000 : zmu::board::Kernel::kForever;
    bool running = false;
    std::uint64_t start_events = 0;
    while (!g_stop && kernel.now_ns() < end_ns) {
        kernel.run_until(std::min<std::int64_t>(end_ns, (kernel.now_ns() / kLookNs + 1) * kLookNs));
        leds.Print(card);
        if (!running && card.zmustatus().ndxrstatus == kNdxrRunning) {
            running = true;
            zmu::board::reset_irq_stats(zmu::board::kIrqSample);
            start_events = kernel.event_count();
        }
    }
    RunFigures f;
    f.end_ns = kernel.now_ns();
    f.end_samples = card.zmustatus().samples;
    if (running) {
        f.sample_line = zmu::board::irq_stats(zmu::board::kIrqSample);
        f.device_events = kernel.event_count() - start_events;
    }
    return f;
}

// Whole microseconds, rounded.
unsigned long long Micros(std::int64_t ns) {
    return static_cast<unsigned long long>((ns + 500) / 1000);
}

void PrintSummary(unsigned card_number, zmuboard::SimCard& card, const RunFigures& run) {
    const zmu::wire::ZmuStatus& zs = card.zmustatus();
    std::printf(
        "zmuboard: card %u stopped at %lld us: state %u, samples %u, watchdog interrupts %llu\n",
        card_number, static_cast<long long>(run.end_ns / 1000), zs.ndxrstatus, run.end_samples,
        static_cast<unsigned long long>(card.watchdog_interrupts()));
    // The periods between the sample interrupts the board saw, however short the run (the
    // controller's own figures only start two seconds into the cycle).
    const zmu::board::IrqStats& line = run.sample_line;
    if (line.runs < 2) return;
    const std::uint64_t periods = line.runs - 1;
    const double span_us = static_cast<double>(line.last_run_ns - line.first_run_ns) / 1000.0;
    std::printf(
        "zmuboard: mean sample period %.3f us over %.0f us (%llu samples), sample period min %llu "
        "max %llu us, %llu device events\n",
        span_us / static_cast<double>(periods), span_us, static_cast<unsigned long long>(periods),
        Micros(line.min_interval_ns), Micros(line.max_interval_ns),
        static_cast<unsigned long long>(run.device_events));
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Args> args = Parse(argc, argv);
    if (!args) {
        Usage();
        return kExitUsage;
    }

    // SIGTERM and SIGINT are taken by one thread, so that no board thread is interrupted.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    zmuboard::SimCardOptions options;
    options.card = args->card;
    options.mode = args->mode;
    std::string env_error;
    if (!args->env_file.empty() && !options.env.load_file(args->env_file, &env_error)) {
        std::fprintf(stderr, "zmuboard: cannot read the boot environment '%s': %s\n",
                     args->env_file.c_str(), env_error.c_str());
        return kExitFailed;
    }
    const std::filesystem::path state = StateDir(args->card);
    std::error_code ec;
    std::filesystem::create_directories(state, ec);
    if (!ec) options.flash_file = (state / "flash.bin").string();

    std::optional<zmuboard::SimCard> card;
    try {
        card.emplace(std::move(options));
    } catch (const zmuboard::CardInUse& e) {
        std::fprintf(stderr, "zmuboard: %s; not started\n", e.what());
        return kExitCardInUse;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zmuboard: card %u: %s\n", args->card, e.what());
        return kExitFailed;
    }
    zmu::board::Kernel& kernel = card->kernel();
    if (card->reused_shared_memory())
        std::printf("zmuboard: card %u: shared memory of an earlier run taken over\n", args->card);

    std::thread signal_thread([&kernel, stop_signals] {
        pthread_setname_np(pthread_self(), "signals");
        int sig = 0;
        sigwait(&stop_signals, &sig);
        if (g_exiting) return;  // woken by the program itself at its end
        g_stop = true;
        kernel.stop_run();
    });
    // Ends the signal thread before the board goes away.
    auto end_signal_thread = [&] {
        g_exiting = true;
        if (!g_stop) pthread_kill(signal_thread.native_handle(), SIGTERM);
        signal_thread.join();
    };

    const std::string module_path = args->module.empty() ? DefaultModulePath() : args->module;
    void* module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "zmuboard: cannot load %s: %s\n", module_path.c_str(), dlerror());
        end_signal_thread();
        return kExitFailed;
    }
    auto init_module = reinterpret_cast<int (*)()>(dlsym(module, "init_module"));
    auto cleanup_module = reinterpret_cast<void (*)()>(dlsym(module, "cleanup_module"));
    if (init_module == nullptr || cleanup_module == nullptr) {
        std::fprintf(stderr, "zmuboard: %s has no init_module/cleanup_module\n",
                     module_path.c_str());
        dlclose(module);
        end_signal_thread();
        return kExitFailed;
    }
    if (auto* trace = static_cast<int*>(dlsym(module, "ndxr_trace")); trace != nullptr) *trace = 1;

    LedTrace leds(args->trace_leds);
    int load_result = 0;
    // A stop signal cuts short the run the kernel is in, or the next one when it comes between
    // two runs; loading and unloading must not be cut short, so they run until they are done (a
    // stop during the load takes effect once the module is loaded, and then unloads it).
    const auto run_to_end = [&kernel](zmu::board::Context& ctx) {
        while (!kernel.run_until_done(ctx)) {
        }
    };
    zmu::board::Context& insmod =
        kernel.spawn("insmod", zmu::board::ContextKind::Main, [&] { load_result = init_module(); });
    run_to_end(insmod);
    leds.Print(*card);
    if (load_result != 0) {
        std::fprintf(stderr, "zmuboard: card %u: zrmoslkm did not start (%d)\n", args->card,
                     load_result);
        zmu::board::vcard::set_board_state(card->regs(), zmu::board::vcard::kBoardHalted);
        end_signal_thread();
        card.reset();
        dlclose(module);
        return kExitFailed;
    }
    zmu::board::vcard::set_board_state(card->regs(), zmu::board::vcard::kBoardRunning);
    std::printf("zmuboard: card %u running\n", args->card);
    std::fflush(stdout);

    const RunFigures run = RunBoard(kernel, *card, leds, args->run_ms);

    zmu::board::Context& rmmod =
        kernel.spawn("rmmod", zmu::board::ContextKind::Main, [&] { cleanup_module(); });
    run_to_end(rmmod);
    leds.Print(*card);
    PrintSummary(args->card, *card, run);
    std::fflush(stdout);

    end_signal_thread();
    card.reset();
    dlclose(module);
    return 0;
}
