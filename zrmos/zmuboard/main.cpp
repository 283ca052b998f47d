// zmuboard: the board program of one simulated controller card.
//
//   zmuboard --card N [--time rt|sim|paced] [--env FILE] [--run-ms MS] [--trace leds,cycle]
//            [--mxi-trace FILE] [--module PATH] [--plant-limit CH:LOWER:UPPER]...
//            [--encoder-trace FILE] [--ecbus FILE] [--sdos FILE] [--pci-card CARD]...
//            [--interbus FILE] [--kvu AXES]
//
// It takes the card (a card that another running board program owns is refused with exit code 3),
// creates (or takes over) the card's shared memory, runs the simulated board and plant, and
// loads the controller run-time `zrmoslkm` when the board boots. The controller's log goes to
// standard output. SIGTERM or SIGINT unloads the run-time (its stop sequence blinks the LEDs)
// and ends the program with 0, leaving the shared memory for the next start; --run-ms does the
// same after MS milliseconds of board time. The controller's log includes the sample cycle's
// watchdog time-outs; --trace cycle adds its state changes with their sample-timer settings,
// --trace leds one line per LED change (--trace leds,cycle both).
// A soft reset from the host rebuilds the board and runs the boot monitor (or, in flash mode,
// holds the processor in reset); see boardlife.h.
// --mxi-trace appends one line per host command to FILE: the items the controller read and
// wrote, and its result word (the run-time's link trace, mxitrace.h).
// --plant-limit gives the plant axis on FPGA channel CH limit switches: the lower one is on at or
// below LOWER counts, the upper one at or above UPPER (repeat it for more channels).
// --encoder-trace appends one line "SAMPLE CH COUNTS" per sample and plant channel to FILE: the
// plant's position at the controller's first read of the channel's encoder counter in that
// sample (SAMPLE is the controller's sample counter).
// --ecbus gives EtherCAT master 0 a simulated bus from a bus description file
// (zmu/ethercat/busfile.h); an unknown device or a malformed line stops the program at start with
// the file and line. Without it there is no master 0 and the controller runs without EtherCAT.
// --sdos names the controller's SDO initialisation file (default: "etc/sdos.conf" of the card's
// sandbox folder, where the board-software update installs it), so that tests and examples need
// not touch /etc.
// SIGUSR1 pulls the bus's cable between master and first slave, SIGUSR2 plugs it in again.
// --pci-card puts another PCI card beside the controller on the simulated host bus, one whose
// base address registers map register files (zmu/simboard/pcibus.h): CARD is
// "VVVV:DDDD[,mem@BASE+SIZE|,io@BASE+SIZE]..." (ids and bus addresses in hex, sizes in bytes).
// The controller's PCI objects reach its registers, and the host's bus scan lists it (at most 7).
// --interbus gives the controller an Interbus master with the bus of a description file (one
// device a line; see README.md), --kvu power-stage modules on the axes of the list ("0,1"):
// object types 500 and 1400 and the Interbus option commands reach them, and their log lines
// ("interbus: ...", "kvu: ...") go to standard output.
#include <dlfcn.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zmu/board/log.h"
#include "zmu/runtime/ndxrtrace.h"
#include "zmu/simboard/vcard.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/files/files.h"
#include "zmu/simboard/fieldpeers.h"
#include "zmu/simboard/pcibus.h"
#include "zmu/zmuboard/boardlife.h"
#include "tracefile.h"
#include "zmu/files/output_check.h"

namespace {

// Exit codes.
constexpr int kExitFailed = 1;       // the start-up failed
constexpr int kExitUsage = 2;        // a bad command line
constexpr int kExitCardInUse = 3;    // another board program owns the card
constexpr int kExitTraceFailed = 4;  // a trace file could not be written whole

struct Args {
    unsigned card = 0;
    zmu::board::TimeMode mode = zmu::board::TimeMode::RealTime;
    std::string env_file;
    std::optional<std::int64_t> run_ms;
    bool trace_leds = false;
    bool trace_cycle = false;
    std::string mxi_trace;
    std::string module;
    std::vector<zmuboard::SimCardOptions::PlantLimits> plant_limits;
    std::string encoder_trace;
    std::string ecbus;
    std::string sdos;
    std::vector<zmu::simboard::PciCardConfig> pci_cards;
    std::string interbus;
    std::optional<std::uint32_t> kvu_axes;
};

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: zmuboard --card N [--time rt|sim|paced] [--env FILE] [--run-ms MS] "
                 "[--trace leds,cycle] [--mxi-trace FILE] [--module PATH] "
                 "[--plant-limit CH:LOWER:UPPER]... [--encoder-trace FILE] [--ecbus FILE] "
                 "[--sdos FILE] [--pci-card VVVV:DDDD[,mem@BASE+SIZE|,io@BASE+SIZE]...]... "
                 "[--interbus FILE] [--kvu AXES]\n");
}

// What each option does, for --help.
struct OptionHelp {
    const char* option;
    const char* text;
};
constexpr OptionHelp kOptionHelp[] = {
    {"--card N",
     "the virtual card, 0 to 255; host programs find it with ZMU_VCARDS=N, the tools\n"
     "with --card N. Its flash, files and sockets are in $XDG_STATE_HOME/zmu/cardN\n"
     "(default ~/.local/state/zmu/cardN)"},
    {"--time rt|sim|paced",
     "the board's clock: rt (the default) real time, the controller's threads\n"
     "SCHED_FIFO where allowed; sim simulated time, deterministic and as fast as\n"
     "the host runs it (for --run-ms runs); paced simulated time held to the wall\n"
     "clock, so that host programs in other processes can talk to the controller"},
    {"--env FILE",
     "the boot environment: KEY=VALUE lines the run-time reads at its start (such as\n"
     "MT0=100, axis 0 on the next EtherCAT drive)"},
    {"--run-ms MS", "stop after MS milliseconds of board time"},
    {"--trace leds,cycle",
     "one line per LED change (leds); the sample cycle's start-up states with\n"
     "their sample-timer settings (cycle). Watchdog time-outs are always logged"},
    {"--mxi-trace FILE",
     "appends one line per host command: the items read and written, the result"},
    {"--module PATH", "the run-time module (default zrmoslkm.so beside the program or in ../lib)"},
    {"--plant-limit CH:LOWER:UPPER",
     "limit switches of plant channel CH (0-7) at LOWER and UPPER counts"},
    {"--encoder-trace FILE", "appends \"SAMPLE CH COUNTS\" per sample and plant channel"},
    {"--ecbus FILE", "a simulated EtherCAT bus from a bus description file (format below)"},
    {"--sdos FILE",
     "the controller's SDO initialisation file (default etc/sdos.conf of the card's\n"
     "sandbox folder)"},
    {"--pci-card CARD",
     "another PCI card beside the controller: VVVV:DDDD[,mem@BASE+SIZE|,io@BASE+SIZE]..."},
    {"--interbus FILE",
     "a simulated Interbus master and bus, one \"device ID CODE\" a line\n"
     "(examples/interbus/demo.ibs)"},
    {"--kvu AXES",
     "power-stage modules KVU-2260 on the listed axes (\"0,1\", 0 to 25): object type\n"
     "1400 serves them, and each start sets bit 2 of their interface status"},
};

int Help() {
    Usage(stdout);
    std::printf(
        "Runs one simulated controller card; the controller's log goes to standard output.\n"
        "SIGTERM or SIGINT stops it. Exit: 0 stopped, 1 start-up failed, 2 bad command line,\n"
        "3 another board program owns the card, 4 a trace file (--encoder-trace, --mxi-trace)\n"
        "could not be written whole (said once, when it happens).\n\n");
    for (const OptionHelp& o : kOptionHelp) {
        std::printf("  %s\n", o.option);
        for (std::string_view text = o.text; !text.empty();) {
            const std::size_t end = text.find('\n');
            std::printf("      %.*s\n", static_cast<int>(text.substr(0, end).size()), text.data());
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
    }
    std::printf("\n");
    std::fputs(zmu::ethercat::kBusFileHelp, stdout);
    return 0;
}

// --help or -h anywhere on the command line.
bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

template <class T>
bool Number(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// CH:LOWER:UPPER, a channel of the plant and two positions in counts, LOWER below UPPER.
std::optional<zmuboard::SimCardOptions::PlantLimits> PlantLimit(std::string_view s) {
    const std::size_t a = s.find(':');
    const std::size_t b = a == std::string_view::npos ? a : s.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    zmuboard::SimCardOptions::PlantLimits l;
    if (!Number(s.substr(0, a), l.channel) || !Number(s.substr(a + 1, b - a - 1), l.lower) ||
        !Number(s.substr(b + 1), l.upper))
        return std::nullopt;
    if (l.channel < 0 || l.channel >= zmu::simboard::kFpgaChannels || !(l.lower < l.upper))
        return std::nullopt;
    return l;
}

// The traces of --trace, a comma-separated list of these names; false for an unknown one.
bool Traces(std::string_view list, Args& a) {
    struct Trace {
        std::string_view name;
        bool Args::*flag;
    };
    static constexpr Trace kTraces[] = {{"leds", &Args::trace_leds}, {"cycle", &Args::trace_cycle}};
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const auto t = std::find_if(std::begin(kTraces), std::end(kTraces),
                                    [&](const Trace& x) { return x.name == name; });
        if (t == std::end(kTraces)) return false;
        a.*(t->flag) = true;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// The options of the command line (each takes a value).
constexpr std::string_view kOptions[] = {
    "--card",     "--time",        "--env",           "--run-ms", "--trace", "--mxi-trace",
    "--module",   "--plant-limit", "--encoder-trace", "--ecbus",  "--sdos",  "--pci-card",
    "--interbus", "--kvu"};

// The options whose value names a file (or a module); none of them takes an empty name.
constexpr std::string_view kFileOptions[] = {
    "--env", "--mxi-trace", "--module", "--encoder-trace", "--ecbus", "--sdos", "--interbus"};

bool IsFileOption(std::string_view opt) {
    return std::find(std::begin(kFileOptions), std::end(kFileOptions), opt) !=
           std::end(kFileOptions);
}

std::optional<Args> Parse(int argc, char** argv) {
    Args a;
    bool have_card = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (i + 1 >= argc) {
            // Every option takes a value; a word that is no option is named as unknown.
            const bool known =
                std::find(std::begin(kOptions), std::end(kOptions), opt) != std::end(kOptions);
            std::fprintf(stderr,
                         known ? "zmuboard: %s needs a value\n" : "zmuboard: unknown option '%s'\n",
                         argv[i]);
            return std::nullopt;
        }
        const std::string_view val = argv[++i];
        if (val.empty() && IsFileOption(opt)) {
            std::fprintf(stderr, "zmuboard: %s '': an empty file name\n", argv[i - 1]);
            return std::nullopt;
        }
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
            if (!Traces(val, a)) {
                std::fprintf(stderr, "zmuboard: unknown trace '%s' (leds, cycle)\n", argv[i]);
                return std::nullopt;
            }
        } else if (opt == "--mxi-trace") {
            a.mxi_trace = val;
        } else if (opt == "--module") {
            a.module = val;
        } else if (opt == "--plant-limit") {
            const auto l = PlantLimit(val);
            if (!l) {
                std::fprintf(stderr, "zmuboard: bad --plant-limit '%s'\n", argv[i]);
                return std::nullopt;
            }
            a.plant_limits.push_back(*l);
        } else if (opt == "--encoder-trace") {
            a.encoder_trace = val;
        } else if (opt == "--ecbus") {
            a.ecbus = val;
        } else if (opt == "--sdos") {
            a.sdos = val;
        } else if (opt == "--pci-card") {
            const auto c = zmu::simboard::ParsePciCard(val);
            if (!c || a.pci_cards.size() == zmu::board::vcard::kMaxPciPeers) {
                std::fprintf(stderr, "zmuboard: bad --pci-card '%s'\n", argv[i]);
                return std::nullopt;
            }
            a.pci_cards.push_back(*c);
        } else if (opt == "--interbus") {
            a.interbus = val;
        } else if (opt == "--kvu") {
            a.kvu_axes = zmu::simboard::ParseAxisList(val);
            if (!a.kvu_axes) {
                std::fprintf(stderr, "zmuboard: bad --kvu '%s'\n", argv[i]);
                return std::nullopt;
            }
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

// A trace file of --mxi-trace or --encoder-trace, opened for appending: a regular file only, so
// that a FIFO without a reader cannot hold the start and nothing is written into a device or
// through a link. Null after a message when refused.
std::FILE* OpenTrace(const std::string& path) {
    zmu::files::WriteStatus status{};
    std::FILE* f = zmu::files::OpenLogStream(path, true, &status);
    if (f == nullptr)
        std::fprintf(stderr, "zmuboard: cannot open %s: it %s\n", path.c_str(),
                     zmu::files::WriteFailureText(path, status, errno).c_str());
    return f;
}

// The file of --mxi-trace; each command's line is written whole.
std::unique_ptr<zmuboard::TraceFile> g_mxi_trace;

void WriteMxiTrace(const char* line, std::size_t length) {
    g_mxi_trace->Put(line, length, true);
}

// Opens `path` for appending and hands the module's link trace the writer.
bool SetMxiTrace(void* module, const std::string& path) {
    using Sink = void (*)(const char*, std::size_t);
    auto* sink = static_cast<Sink*>(dlsym(module, "mxi_trace"));
    if (sink == nullptr) {
        std::fprintf(stderr, "zmuboard: the module has no link trace\n");
        return false;
    }
    std::FILE* file = OpenTrace(path);
    if (file == nullptr) return false;
    g_mxi_trace = std::make_unique<zmuboard::TraceFile>(file, path, "the command trace");
    *sink = WriteMxiTrace;
    return true;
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

// The file of --encoder-trace, flushed every few hundred lines (the board calls the writer at
// every sample) and at the end.
std::unique_ptr<zmuboard::TraceFile> g_encoder_trace;

void WriteEncoderTrace(std::uint32_t sample, int channel, std::int64_t counts) {
    static unsigned lines = 0;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%u %d %lld\n", sample, channel,
                                static_cast<long long>(counts));
    g_encoder_trace->Put(line, static_cast<std::size_t>(n), ++lines % 256 == 0);
}

// Closes the trace files: false (said once per file) when one could not be written whole.
bool CloseTraces() {
    bool whole = true;
    for (std::unique_ptr<zmuboard::TraceFile>* t : {&g_encoder_trace, &g_mxi_trace})
        if (*t != nullptr) whole = (*t)->Close() && whole;
    return whole;
}

// The field-bus peers of --interbus and --kvu; their log lines go to standard output.
std::unique_ptr<zmu::simboard::SimInterbus> g_interbus;
std::unique_ptr<zmu::simboard::SimPowerStage> g_powerstage;

void PeerLog(const std::string& line) {
    std::printf("zmuboard: %s\n", line.c_str());
    std::fflush(stdout);
}

// Makes the peers the command line asks for; false (said) when the bus file is refused.
bool MakePeers(const Args& a, zmu::board::OptionPeers& peers) {
    if (!a.interbus.empty()) {
        std::string error;
        auto bus = zmu::simboard::LoadInterbusFile(a.interbus, &error);
        if (!bus) {
            std::fprintf(stderr, "zmuboard: Interbus: %s\n", error.c_str());
            return false;
        }
        g_interbus = std::make_unique<zmu::simboard::SimInterbus>(std::move(*bus), PeerLog);
        peers.interbus = g_interbus.get();
    }
    if (a.kvu_axes) {
        g_powerstage = std::make_unique<zmu::simboard::SimPowerStage>(*a.kvu_axes, PeerLog);
        peers.powerstage = g_powerstage.get();
        peers.powerstage_axes = *a.kvu_axes;
    }
    return true;
}

std::atomic<bool> g_stop{false};
std::atomic<bool> g_exiting{false};

// The board once it is made; the signal thread stops its run. A stop signal before that only
// sets g_stop, which the start-up looks at between its steps.
std::mutex g_board_lock;
zmuboard::BoardLife* g_board = nullptr;

void SetBoard(zmuboard::BoardLife* board) {
    std::lock_guard<std::mutex> g(g_board_lock);
    g_board = board;
    if (board != nullptr && g_stop) board->StopRun();
}

// Takes SIGTERM, SIGINT, SIGUSR1 and SIGUSR2 for the whole life of the program, from before the
// start-up reads its first file: a stop signal during the start-up ends the program too.
void TakeSignals(sigset_t signals) {
    pthread_setname_np(pthread_self(), "signals");
    int sig = 0;
    sigwait(&signals, &sig);
    // SIGUSR1 pulls the EtherCAT cable (between master and first slave), SIGUSR2 plugs it in.
    while (sig == SIGUSR1 || sig == SIGUSR2) {
        if (zmu::ethercat::Bus* bus = zmu::ethercat::InstalledBus()) bus->SetLink(sig == SIGUSR2);
        std::printf("zmuboard: EtherCAT cable %s\n", sig == SIGUSR2 ? "plugged in" : "pulled");
        std::fflush(stdout);
        sigwait(&signals, &sig);
    }
    if (g_exiting) return;  // woken by the program itself at its end
    g_stop = true;
    std::lock_guard<std::mutex> g(g_board_lock);
    if (g_board != nullptr) g_board->StopRun();
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmuboard");
    if (WantsHelp(argc, argv)) return Help();
    const std::optional<Args> args = Parse(argc, argv);
    if (!args) {
        Usage(stderr);
        return kExitUsage;
    }

    // SIGTERM and SIGINT are taken by one thread, so that no board thread is interrupted.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread signal_thread(TakeSignals, stop_signals);
    // Ends the signal thread; the board, if any, is still there.
    auto end_signal_thread = [&] {
        g_exiting = true;
        if (!g_stop) pthread_kill(signal_thread.native_handle(), SIGTERM);
        signal_thread.join();
    };
    // Every return from here on goes through `leave`, which ends the signal thread first.
    auto leave = [&](int code) {
        end_signal_thread();
        return code;
    };

    zmuboard::SimCardOptions options;
    options.card = args->card;
    options.mode = args->mode;
    std::string env_error;
    if (!args->env_file.empty() && !options.env.load_file(args->env_file, &env_error)) {
        std::fprintf(stderr, "zmuboard: cannot read the boot environment '%s': %s\n",
                     args->env_file.c_str(), env_error.c_str());
        return leave(kExitFailed);
    }
    options.plant_limits = args->plant_limits;
    for (const zmu::simboard::PciCardConfig& c : args->pci_cards)
        zmu::simboard::SimPciBus::Instance().AddCard(c.vendor, c.device, c.bars);
    if (!args->encoder_trace.empty()) {
        std::FILE* file = OpenTrace(args->encoder_trace);
        if (file == nullptr) return leave(kExitFailed);
        g_encoder_trace =
            std::make_unique<zmuboard::TraceFile>(file, args->encoder_trace, "the encoder trace");
        options.encoder_trace = WriteEncoderTrace;
    }
    const std::filesystem::path state = zmu::board::vcard::state_dir(args->card);
    std::error_code ec;
    std::filesystem::create_directories(state, ec);
    if (!ec) {
        options.flash_file = (state / "flash.bin").string();
        options.files_dir = (state / "files").string();
        options.root_dir = (state / "root").string();
    }

    // The SDO file need not be there yet, but what is there must be a regular file (the
    // controller reads it whole when its bus starts; a FIFO would hold it there).
    if (struct stat st{};
        !args->sdos.empty() && stat(args->sdos.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zmuboard: --sdos '%s': not a regular file\n", args->sdos.c_str());
        return leave(kExitFailed);
    }
    if (!MakePeers(*args, options.peers)) return leave(kExitFailed);
    if (!args->ecbus.empty()) {
        std::string bus_error;
        auto bus = zmu::ethercat::LoadBusFile(args->ecbus, &bus_error);
        if (bus == nullptr) {
            std::fprintf(stderr, "zmuboard: EtherCAT bus: %s\n", bus_error.c_str());
            return leave(kExitFailed);
        }
        zmu::ethercat::InstallBus(std::move(bus));
    }

    if (g_stop) {
        std::printf("zmuboard: card %u: stopped during the start-up\n", args->card);
        return leave(0);
    }
    const std::string module_path = args->module.empty() ? DefaultModulePath() : args->module;
    // The loader would wait on a FIFO and read a device: a regular file (or a link to one) only.
    if (struct stat st{}; stat(module_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zmuboard: cannot load %s: not a regular file\n", module_path.c_str());
        return leave(kExitFailed);
    }
    void* module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "zmuboard: cannot load %s: %s\n", module_path.c_str(), dlerror());
        return leave(kExitFailed);
    }
    zmuboard::BoardLife::Module entry;
    entry.init = reinterpret_cast<int (*)()>(dlsym(module, "init_module"));
    entry.cleanup = reinterpret_cast<void (*)()>(dlsym(module, "cleanup_module"));
    if (entry.init == nullptr || entry.cleanup == nullptr) {
        std::fprintf(stderr, "zmuboard: %s has no init_module/cleanup_module\n",
                     module_path.c_str());
        dlclose(module);
        return leave(kExitFailed);
    }
    // The sample cycle logs its watchdog time-outs always, its start-up states with --trace cycle.
    if (auto* trace = static_cast<int*>(dlsym(module, "ndxr_trace")); trace != nullptr)
        *trace = args->trace_cycle ? zmu::runtime::kNdxrTraceAll : zmu::runtime::kNdxrTraceWatchdog;
    // Without --sdos the controller reads the SDO file that the board-software update installs
    // in its sandbox (its /etc/sdos.conf).
    const std::string sdos = !args->sdos.empty() || options.root_dir.empty()
                                 ? args->sdos
                                 : options.root_dir + "/etc/sdos.conf";
    if (!sdos.empty()) {
        // The module's file name buffer holds 255 characters and the terminator.
        auto* name = static_cast<char*>(dlsym(module, "SdoInitFileName"));
        if (name == nullptr || sdos.size() > 255) {
            std::fprintf(stderr, "zmuboard: --sdos '%s' cannot be given to %s\n", sdos.c_str(),
                         module_path.c_str());
            dlclose(module);
            return leave(kExitFailed);
        }
        std::memcpy(name, sdos.c_str(), sdos.size() + 1);
    }
    if (!args->mxi_trace.empty() && !SetMxiTrace(module, args->mxi_trace)) {
        dlclose(module);
        return leave(kExitFailed);
    }

    // The drives are commissioned to the system data the controller takes.
    options.commission_from = static_cast<const zmu::wire::AXISCOM*>(dlsym(module, "axiscom"));
    std::optional<zmuboard::BoardLife> board;
    try {
        board.emplace(std::move(options), entry, args->trace_leds);
    } catch (const zmuboard::CardInUse& e) {
        std::fprintf(stderr, "zmuboard: %s; not started\n", e.what());
        dlclose(module);
        return leave(kExitCardInUse);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zmuboard: card %u: %s\n", args->card, e.what());
        dlclose(module);
        return leave(kExitFailed);
    }
    // Said only when the earlier run did not end cleanly: after a clean stop the shared memory is
    // taken over as a matter of course.
    if (board->card().reused_shared_memory() && board->card().took_over_unclean_end())
        std::printf("zmuboard: card %u: shared memory of an earlier run taken over\n", args->card);

    SetBoard(&*board);

    if (!board->PowerOn()) {
        end_signal_thread();
        SetBoard(nullptr);
        board.reset();
        dlclose(module);
        return kExitFailed;
    }
    // Run until a stop signal or the end of --run-ms of board time, through the host's resets.
    const std::int64_t end_ns =
        args->run_ms ? *args->run_ms * 1'000'000 : zmu::board::Kernel::kForever;
    board->Run(g_stop, end_ns);
    board->Finish();

    end_signal_thread();
    SetBoard(nullptr);
    board.reset();
    dlclose(module);
    return CloseTraces() ? 0 : kExitTraceFailed;
}
