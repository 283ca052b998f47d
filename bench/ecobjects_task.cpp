// EtherCAT objects from a task, on the simulated board with a simulated bus (EK1100, EL1014,
// EL2008, one AKD drive): the module is loaded as the board program loads it, the sample cycle
// runs until both domains exchange their data, then the sample and watchdog interrupts are
// masked and a context of the task timer's kind steps task 1 through a loop of
//   LoadBusInteger <descriptor of a process-data read>; StoreIntegerGlobal; Jump
// as ns per pass over batches of 1000 passes (p50 and p99). The pass holds one object access
// (the handle check, the state word, the image bounds and the copy under the cycle's lock) and
// two core instructions; target: p50 <= 150 ns per read instruction, the whole pass counted.
//   bit:  an input bit of the EL1014 (data type 7);
//   word: 32 bits of the input image (data type 3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/module.h"
#include "runtime/startup/startup.h"
#include "runtime/cycle/tasktimer.h"
#include "zmu/board/irq.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/opcodes.h"
#include "zmu/zmuboard/simcard.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

using namespace zmu::ecmaster;

namespace {

namespace op = zmu::wire::op;

constexpr const char* kBus =
    "ECSIM V1.0\n"
    "EK1100\n"
    "EL1014 inputs=0x5\n"
    "EL2008\n"
    "AKD\n";

// The loop: a descriptor (jumped over), then read, store, jump back.
std::vector<std::uint8_t> ReadLoop(std::int32_t dt, std::int32_t subindex) {
    std::vector<std::uint32_t> code;
    auto ins = [&](std::uint16_t opcode) { code.push_back(zmu::wire::OpcodeWord(opcode, 1)); };
    auto arg = [&](std::int32_t v) { code.push_back(static_cast<std::uint32_t>(v)); };
    auto address = [&] { return static_cast<std::int32_t>(1536 + 4 * code.size()); };
    ins(op::Start);
    ins(op::Reserve), arg(16);
    ins(op::Begin);
    ins(op::Jump);
    const std::size_t over = code.size();
    arg(0);
    const std::int32_t descriptor = address();
    for (std::int32_t w : {0, 1, dt, 600, 512, 0, subindex}) arg(w);
    code[over] = static_cast<std::uint32_t>(address());
    const std::int32_t loop = address();
    ins(op::LoadBusInteger), arg(descriptor);
    ins(op::StoreIntegerGlobal), arg(104);
    ins(op::Jump), arg(loop);
    std::vector<std::uint8_t> file(1536 + 4 * code.size(), 0);
    std::memcpy(file.data() + 1536, code.data(), 4 * code.size());
    return file;
}

void Read(benchmark::State& state, std::int32_t dt, std::int32_t subindex) {
    constexpr int kBatches = 2000;
    constexpr int kBatch = 1000;
    constexpr int kPass = 3;
    std::string error;
    zmu::ethercat::InstallBus(zmu::ethercat::ParseBusDescription(kBus, "bench", &error));
    std::vector<double> ns;
    ns.reserve(kBatches);
    std::int32_t value = -1;
    bool running = false, operational = false;
    {
        zmuboard::SimCardOptions o;
        o.shared_memory = false;
        o.mode = zmu::board::TimeMode::Simulated;
        zmuboard::SimCard card(std::move(o));
        zmu::board::LogCapture quiet;
        zmu::board::Kernel& k = card.kernel();
        int loaded = -1;
        k.run_until_done(
            k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); }));
        if (loaded == 0)
            k.run_until_done(k.spawn("bench", zmu::board::ContextKind::TaskTimer, [&] {
                for (int i = 0; i < 100 && (ec_process_state_word() & 3) != 0; ++i)
                    zmu::board::msleep(100);
                operational = (ec_process_state_word() & 3) == 0;
                zmu::board::disable_irq(zmu::board::kIrqSample);
                zmu::board::disable_irq(zmu::board::kIrqWatchdog);
                zmu_nc_hrtimer_stop();
                mxi_mutex.lock();
                const std::vector<std::uint8_t> program = ReadLoop(dt, subindex);
                std::int32_t size = 0;
                std::uint8_t* code = NCTaskCode(1, &size);
                NCCommand(58, 1);
                std::memcpy(code, program.data(), program.size());
                NCCommand(57, 1);
                for (int i = 0; i < 10; ++i) NextNcOpcode(1);
                for (int b = 0; b < kBatches && NCTaskState(1) == kTaskRunnable; ++b) {
                    const auto t0 = std::chrono::steady_clock::now();
                    for (int i = 0; i < kPass * kBatch; ++i) NextNcOpcode(1);
                    const auto t1 = std::chrono::steady_clock::now();
                    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                 kBatch);
                }
                std::memcpy(&value, GdNcs[1].stack + 104, sizeof value);
                running = NCTaskState(1) == kTaskRunnable;
                mxi_mutex.unlock();
                zmu::board::enable_irq(zmu::board::kIrqWatchdog);
                zmu::board::enable_irq(zmu::board::kIrqSample);
            }));
        k.run_until_done(k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); }));
    }
    zmu::ethercat::InstallBus(nullptr);
    if (!operational || !running || ns.size() != kBatches) {
        state.SkipWithError(operational ? "the task did not keep reading" : "the bus did not run");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns_per_pass"] = ns[ns.size() / 2];
    state.counters["p99_ns_per_pass"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["target_p50_ns"] = 150;
    state.counters["value_read"] = value;
}

BENCHMARK_CAPTURE(Read, bit, 7, 2)->UseManualTime()->Iterations(2000)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(Read, word, 3, 0)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
