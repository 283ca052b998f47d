// program_generator_host: what program_generator --run-task does on the board program's card
// beside run_task, through the host library only, one command a line on standard input:
//
//   close             the position loops of axes 0 to 2 closed (cl), so that every task's
//                     motion runs                                -> "ok" or "refused STATUS"
//   download FILE     the task file downloaded (txbf2)          -> "ok" or "refused STATUS"
//   start TASK        the task started (startcnct)               -> "ok" or "refused STATUS"
//   watch MS          the set-points of axes 0 to 2 looked at for MS ms of the controller's time
//                     from now                                   -> "watched N samples",
//                     then "axis A FROM TO CHANGES LAST" a line (positions in the axis's unit,
//                     the looks at which the set-point differed from the look before, and the
//                     controller ms after the start of the watch of the last such look),
//                     or "frozen" when the controller's samples stood still for 4 s
//
//   program_generator_host SYSTEM.DAT     (the card from ZMU_VCARDS)
// Exit status: 0 at the end of its input, 1 when the session did not start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <chrono>
#include <thread>

#include "zmu/wire/sysglobal.h"
#include "zmu/files/output_check.h"
#include "zmut5.h"

namespace {

constexpr int kAxes = 3;
constexpr double kFrozenSeconds = 4.0;

const std::byte* g_sysglobal = nullptr;

template <typename T>
T Global(std::size_t offset) {
    T v{};
    std::memcpy(&v, g_sysglobal + offset, sizeof v);
    return v;
}

std::uint32_t Samples() {
    return Global<std::uint32_t>(offsetof(zmu::wire::SysGlobal, samplecount));
}

double SetPoint(int axis) {
    ZmuAxisRecord r{};
    r.an = axis;
    rddp(&r);
    return r.dp;
}

struct AxisWatch {
    double from = 0, to = 0;
    int changes = 0;
    double last_ms = -1;
};

void Watch(double ms) {
    const std::int32_t sample_us = Global<std::int32_t>(offsetof(zmu::wire::SysGlobal, sampletime));
    const std::uint32_t first = Samples();
    const double want = ms * 1000.0 / (sample_us > 0 ? sample_us : 1000);
    AxisWatch axes[kAxes];
    for (int a = 0; a < kAxes; ++a) axes[a].from = axes[a].to = SetPoint(a);
    std::uint32_t seen = first;
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        const std::uint32_t now = Samples();
        const double done = static_cast<double>(now - first);
        for (int a = 0; a < kAxes; ++a) {
            const double dp = SetPoint(a);
            if (dp == axes[a].to) continue;
            axes[a].to = dp;
            ++axes[a].changes;
            axes[a].last_ms = done * sample_us / 1000.0;
        }
        if (done >= want) break;
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() >
                   kFrozenSeconds) {
            std::printf("frozen\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("watched %u samples\n", Samples() - first);
    for (int a = 0; a < kAxes; ++a)
        std::printf("axis %d %.6f %.6f %d %.0f\n", a, axes[a].from, axes[a].to, axes[a].changes,
                    axes[a].last_ms);
}

void Answer(std::int32_t status, std::int32_t ok) {
    if (status == ok)
        std::printf("ok\n");
    else
        std::printf("refused %d\n", static_cast<int>(status));
}

const char* const kUsage =
    "usage: program_generator_host SYSTEM.DAT\n"
    "What program_generator --run-task does on the card beside run_task, through the host "
    "library,\n"
    "one command a line on standard input: close, download FILE, start TASK, watch MS. The card "
    "is\n"
    "the one ZMU_VCARDS names.\n";

// What is wrong with the command line, or "" when it names one SYSTEM.DAT.
std::string WrongArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return std::string("unknown option ") + argv[i];
    if (argc < 2) return "no SYSTEM.DAT";
    if (argv[1][0] == '\0') return "an empty file name ''";
    if (argc > 2) return std::string("one SYSTEM.DAT, not also '") + argv[2] + "'";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("program_generator_host");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (const std::string wrong = WrongArguments(argc, argv); !wrong.empty()) {
        std::fprintf(stderr, "program_generator_host: %s\n%s", wrong.c_str(), kUsage);
        return 2;
    }
    ZmuAxisRecord records[26]{};
    ZmuOsInfo info{};
    std::int32_t model = 0, cards = 0;
    std::int32_t status = InitZmuSystem4(records, &info, 0, argv[1], &model, &cards);
    for (int i = 0; i < 10 && status == 32; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        status = InitZmuSystem4(records, &info, 0, argv[1], &model, &cards);
    }
    if (status != 0) {
        std::printf("no session %d\n", static_cast<int>(status));
        return 1;
    }
    void* sg = nullptr;
    zrMXI_GetpSysGlobal(SelectedCard(), &sg);
    g_sysglobal = static_cast<const std::byte*>(sg);
    std::printf("session\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string word, arg;
        in >> word >> arg;
        if (word == "close") {
            std::int32_t all[1 + kAxes] = {kAxes, 0, 1, 2};
            Answer(cl(all), 1);
        } else if (word == "download")
            Answer(txbf2(arg.c_str()), 0);
        else if (word == "start")
            Answer(startcnct(std::stoi(arg)), 1);
        else if (word == "watch")
            Watch(std::stod(arg));
        else
            std::printf("unknown %s\n", word.c_str());
        std::fflush(stdout);
    }
    ZmuClose();
    return 0;
}
