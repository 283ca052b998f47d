// t4board: the simulated older controller on a link adapter.
//
//   t4board --base PORT [--model ZMU-7T|ZMU-9] [--boot | --silent] [--fifo DEPTH]
//           [--log FILE | --quiet] [--boot-frame LENGTH] [--axes N] [--message TEXT]
//           [--operand-timeout MS]
//
// PORT is hexadecimal ("2A0", "#2A0" or "0x2A0"). The program owns the adapter at PORT until it
// ends (SIGTERM or SIGINT), prints "running" once it serves the link, and logs every command to
// FILE (default: standard error; --quiet: no log, for benchmarks).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "controller.h"
#include "zmu/files/files.h"
#include "zmu/files/output_check.h"

namespace {

// Turns the command line into an Options value, opens the log, takes the adapter and then gives
// the main thread to Controller::Run until a signal ends it. The steps run in that order so that a
// refused step ends the start before the next resource is taken: exit status 2 stands for a wrong
// command line, 1 for a log file or an adapter that cannot be had. The signal handler and the
// serving loop share only the stop flag, which Run gets by reference.
std::atomic<bool> stop{false};

// Does nothing but store to the atomic flag, since stdio calls and memory allocation are not
// allowed in a signal handler. The clean-up happens in main after Run returns.
void OnSignal(int) {
    stop.store(true);
}

constexpr const char* kUsage =
    "usage: t4board [--base PORT] [--model ZMU-7T|ZMU-9] [--boot | --silent] [--fifo DEPTH]\n"
    "               [--log FILE | --quiet] [--boot-frame LENGTH] [--axes N] [--message TEXT]\n"
    "               [--operand-timeout MS]\n";

// A wrong command line: the argument named, then the usage; exit status 2.
int Usage(const char* problem, std::string_view argument) {
    // A string_view need not end in a zero byte, so the length goes along as the precision of
    // %.*s, which takes an int.
    std::fprintf(stderr, "t4board: %s: '%.*s'\n%s", problem, static_cast<int>(argument.size()),
                 argument.data(), kUsage);
    return 2;
}

int Help() {
    // The arguments follow the order of the conversions in the text. The last valid base is
    // kLastBase + 1 - kAdapterPorts, the highest start from which a whole adapter still ends at
    // kLastBase.
    std::printf(
        "%sThe simulated older controller on the link adapter at PORT (hexadecimal: \"2A0\",\n"
        "\"#2A0\" or \"0x2A0\"; default 300, the libraries' default base). It owns the adapter\n"
        "until SIGTERM or SIGINT, prints \"running PORT\" once it serves the link and logs every\n"
        "command to FILE (default standard error).\n"
        "  --model        the controller answered as (default ZMU-7T)\n"
        "  --boot         power on in the boot loader; --silent: read and answer nothing\n"
        "  --fifo DEPTH   the adapter's FIFO depth, 1 to %u\n"
        "  --boot-frame   length of the loader's boot frame (default 128)\n"
        "  --axes N       axes reported, 0 to %zu; --message TEXT: the controller's message text\n"
        "  --operand-timeout MS  how long a command's operands may take to arrive\n"
        "Valid bases: %X to %X in steps of %X (an adapter's %u ports).\n",
        kUsage, zmu::portio::kMaxDepth, zmu::wire::link::kAxes, zmu::portio::kFirstBase,
        zmu::portio::kLastBase + 1 - zmu::portio::kAdapterPorts, zmu::portio::kAdapterPorts,
        zmu::portio::kAdapterPorts);
    return 0;
}

// Accepts text only when strtol used up all of it: "12x" leaves end at the x and an empty text
// leaves end at its start, so both give false. strtol takes the 0x prefix itself in base 16; the #
// has to be skipped by hand. The range is left to the caller, and out is written even when the
// result is false.
bool Number(const char* text, int base, long& out) {
    if (base == 16 && text[0] == '#') ++text;
    char* end = nullptr;
    out = std::strtol(text, &end, base);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("t4board");
    zmu::t4board::Options options;
    std::string log_path;
    bool quiet = false;
    // A pass of its own, so that help wins over a wrong option standing before it.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Null when the option is the last argument. A branch that uses the value also steps i
        // over it, otherwise the value would be parsed as the next option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // The order of the chain matters: unknown names and absent values are sorted out first, so
        // a known option whose value fails its own test matches no branch and ends in the last
        // else. For example, "--fifo 0" fails n >= 1 and is reported as a bad value.
        if (a == "--boot")
            options.mode = zmu::t4board::PowerOn::Boot;
        else if (a == "--silent")
            options.mode = zmu::t4board::PowerOn::Silent;
        else if (a == "--quiet")
            quiet = true;
        else if (a != "--base" && a != "--model" && a != "--fifo" && a != "--log" &&
                 a != "--boot-frame" && a != "--axes" && a != "--message" &&
                 a != "--operand-timeout")
            return Usage("unknown option", a);
        else if (value == nullptr)
            return Usage("needs a value", a);
        else if (value[0] == '\0' && a == "--log")
            return Usage("an empty file name", "--log ''");
        else if (a == "--base" && Number(value, 16, n) && n >= 0 &&
                 zmu::portio::ValidBase(static_cast<std::uint32_t>(n)))
            options.base = static_cast<std::uint32_t>(n), ++i;
        else if (a == "--model" &&
                 (std::strcmp(value, "ZMU-7T") == 0 || std::strcmp(value, "ZMU-9") == 0))
            options.model = value, ++i;
        else if (a == "--fifo" && Number(value, 10, n) && n >= 1 && n <= zmu::portio::kMaxDepth)
            options.depth = static_cast<std::uint32_t>(n), ++i;
        else if (a == "--log")
            log_path = value, ++i;
        else if (a == "--boot-frame" && Number(value, 10, n) && n >= 0 && n <= 0xFFFF)
            options.boot_frame = static_cast<std::uint16_t>(n), ++i;
        else if (a == "--axes" && Number(value, 10, n) && n >= 0 &&
                 n <= static_cast<long>(zmu::wire::link::kAxes))
            options.axes = static_cast<std::int32_t>(n), ++i;
        else if (a == "--message")
            options.message = value, ++i;
        else if (a == "--operand-timeout" && Number(value, 10, n) && n > 0 && n <= 3600000)
            options.operand_timeout = std::chrono::milliseconds(n), ++i;
        else
            return Usage("bad value", std::string(a) + " " + value);
    }
    // The log first: a refused log file ends the start before the adapter is taken.
    zmu::files::WriteStatus opened = zmu::files::WriteStatus::Ok;
    std::FILE* log =
        log_path.empty() ? stderr : zmu::files::OpenLogStream(log_path, false, &opened);
    // Past this test log can be null only with --quiet, and then the controller gets a null log
    // anyway.
    if (log == nullptr && !quiet) {
        std::fprintf(stderr, "t4board: cannot write %s: it %s\n", log_path.c_str(),
                     zmu::files::WriteFailureText(log_path, opened, errno).c_str());
        return 1;
    }
    std::error_code ec;
    auto adapter = zmu::portio::Adapter::Create(options.base, options.depth, &ec);
    if (adapter == nullptr) {
        std::fprintf(stderr, "t4board: no adapter at %X: %s\n", options.base, ec.message().c_str());
        return 1;
    }
    // The handlers are in place before "running" is printed, so a parent that sends SIGTERM as
    // soon as it sees that line gets an orderly end.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    zmu::t4board::Controller controller(*adapter, options, quiet ? nullptr : log);
    std::printf("running %X\n", options.base);
    // Standard output to a pipe is fully buffered; without the flush a waiting parent would not
    // see the line while Run blocks.
    std::fflush(stdout);
    controller.Run(stop);
    if (log != nullptr && log != stderr) std::fclose(log);
    return 0;
}
