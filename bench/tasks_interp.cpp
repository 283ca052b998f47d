// Task interpreter costs on the simulated board (simulated time, so nothing else runs while a
// measurement does; the core instructions make no board calls):
//   instruction: one NextNcOpcode of a busy program (integer and double arithmetic, a
//                comparison, a conditional and an unconditional jump, loads and stores), as
//                ns per instruction over batches of 1000 and instructions per second at the
//                p50; p50 target <= 40 ns; `sim_data` adds common buffer and text instructions
//                to the loop;
//   tick:        one task-timer tick (HrTimerNCTick) with all four tasks running such programs,
//                128 passes of 4 instructions; target <= 25 us;
//   queueing:    a loop that queues one element per motion instruction into a large spooler
//                of axis 0 (boot key MSM0, 4 MiB: nothing is taken out while the sample
//                interrupt is masked, and no instruction waits for room): a value, the motion
//                instruction (a spooler function `SSF`, or a chained line `SMLR`) and the jump
//                back, as ns per element over 30 batches of 1000 and elements (motion
//                instructions) per second at the p50.
// The module is loaded as the board program loads it; the sample and watchdog interrupts are
// masked while a context of the task timer's kind measures.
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
#include "zmu/board/log.h"
#include "zmu/wire/opcodes.h"
#include "runtime/ground/records.h"
#include "zmu/tasks/nc.h"
#include "zmu/zmuboard/simcard.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace {

namespace op = zmu::wire::op;

// The instruction words of a task code file, written from byte 1536 on.
struct TaskCode {
    std::vector<std::uint32_t> code;
    void Ins(std::uint16_t opcode) { code.push_back(zmu::wire::OpcodeWord(opcode, 1)); }
    void Arg(std::int32_t v) { code.push_back(static_cast<std::uint32_t>(v)); }
    void Dbl(double v) {
        std::uint32_t w[2];
        std::memcpy(w, &v, sizeof v);
        code.push_back(w[0]);
        code.push_back(w[1]);
    }
    // The code address of the next word.
    std::int32_t Address() const { return static_cast<std::int32_t>(1536 + 4 * code.size()); }
    std::vector<std::uint8_t> File() const {
        std::vector<std::uint8_t> file(1536 + 4 * code.size(), 0);
        std::memcpy(file.data() + 1536, code.data(), 4 * code.size());
        return file;
    }
};

// A task code file that never ends: i := i + 1; d := d * 1.0000001 + 0.5;
// IF i < 1000000 THEN (nothing) ELSE i := 0; loop. With `data` each pass also writes i to the
// common buffer and reads it back, and writes a text and completes the line.
std::vector<std::uint8_t> BusyProgram(bool data = false) {
    TaskCode c;
    std::vector<std::uint32_t>& code = c.code;
    auto ins = [&c](std::uint16_t opcode) { c.Ins(opcode); };
    auto arg = [&c](std::int32_t v) { c.Arg(v); };
    auto dbl = [&c](double v) { c.Dbl(v); };
    auto address = [&c]() { return c.Address(); };
    ins(op::Start);
    ins(op::Reserve), arg(120);
    ins(op::Begin);
    const std::int32_t loop = address();
    ins(op::LoadIntegerGlobal), arg(104), ins(op::PushInteger), arg(1), ins(op::Operator), arg(4);
    ins(op::StoreIntegerGlobal), arg(104);
    ins(op::LoadDoubleGlobal), arg(108), ins(op::PushDouble), dbl(1.0000001);
    ins(op::Operator), arg(0), ins(op::PushDouble), dbl(0.5), ins(op::Operator), arg(4);
    ins(op::StoreDoubleGlobal), arg(108);
    if (data) {
        ins(op::PushInteger), arg(8), ins(op::LoadIntegerGlobal), arg(104), ins(op::WriteCBI);
        ins(op::PushInteger), arg(8), ins(op::ReadCBI), ins(op::StoreIntegerGlobal), arg(116);
        ins(op::WriteText), code.push_back(0x00000069);  // "i"
        ins(op::WriteLine), code.push_back(0);           // ""
    }
    ins(op::LoadIntegerGlobal), arg(104), ins(op::PushInteger), arg(1000000);
    ins(op::Operator), arg(8), ins(op::Release), arg(4);
    ins(op::JumpIfFalse);
    const std::size_t patch = code.size();
    arg(0);
    ins(op::Jump), arg(loop);
    code[patch] = static_cast<std::uint32_t>(address());
    ins(op::PushInteger), arg(0), ins(op::StoreIntegerGlobal), arg(104);
    ins(op::Jump), arg(loop);

    return c.File();
}

// A task code file that queues one element per pass on axis 0: the spooler function's code
// (SSFP := 1040, the output word of axis 0) and the path acceleration and velocity (TRAC, TRVL)
// once, then the loop PUSHD v; VALD; `motion` 1 [0]; JUMP. The globals hold the three axis
// variables.
std::vector<std::uint8_t> QueueingProgram(std::uint16_t motion) {
    TaskCode c;
    auto ins = [&c](std::uint16_t opcode) { c.Ins(opcode); };
    auto arg = [&c](std::int32_t v) { c.Arg(v); };
    auto dbl = [&c](double v) { c.Dbl(v); };
    auto address = [&c]() { return c.Address(); };
    // Offsets of the system variables SSFP, TRAC and TRVL.
    constexpr std::int32_t kSsfp = 312, kTrac = 0, kTrvl = 8;
    ins(op::Start);
    ins(op::Reserve), arg(12);
    ins(op::Begin);
    ins(op::PushInteger), arg(1040), ins(op::StoreSysInteger), arg(kSsfp);
    ins(op::PushDouble), dbl(1000.0), ins(op::StoreSysDouble), arg(kTrac);
    ins(op::PushDouble), dbl(100.0), ins(op::StoreSysDouble), arg(kTrvl);
    const std::int32_t loop = address();
    ins(op::PushDouble), dbl(0.001);
    ins(op::ValueDouble);
    ins(motion), arg(1), arg(0);
    ins(op::Jump), arg(loop);
    return c.File();
}

// Loads the module on a simulated card (boot keys `env`), starts `program` (default: the busy
// program) in `tasks` tasks and runs `measure` in a context of the task timer's kind with the
// sample interrupts masked.
bool OnBoard(zmu::board::TimeMode mode, int tasks, const std::function<void()>& measure,
             bool data = false, const std::vector<std::uint8_t>& custom = {},
             const char* env = "") {
    zmuboard::SimCardOptions o;
    o.shared_memory = false;
    o.mode = mode;
    o.env.parse(env);
    zmuboard::SimCard card(std::move(o));
    zmu::board::LogCapture quiet;
    zmu::board::Kernel& k = card.kernel();
    int loaded = -1;
    k.run_until_done(
        k.spawn("insmod", zmu::board::ContextKind::Main, [&] { loaded = init_module(); }));
    if (loaded != 0) return false;
    k.run_until_done(k.spawn(
        "bench", zmu::board::ContextKind::TaskTimer,
        [&] {
            zmu::board::disable_irq(zmu::board::kIrqSample);
            zmu::board::disable_irq(zmu::board::kIrqWatchdog);
            zmu_nc_hrtimer_stop();  // the bench calls the tick itself
            mxi_mutex.lock();
            const std::vector<std::uint8_t> program = custom.empty() ? BusyProgram(data) : custom;
            for (int t = 0; t < kTasks; ++t) {
                std::int32_t size = 0;
                std::uint8_t* code = NCTaskCode(t, &size);
                NCCommand(58, t);
                if (t < tasks) {
                    std::memcpy(code, program.data(), program.size());
                    NCCommand(57, t);
                }
            }
            mxi_mutex.unlock();
            measure();
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        },
        zmu::board::kDefaultPriority));
    k.run_until_done(k.spawn("rmmod", zmu::board::ContextKind::Main, [] { cleanup_module(); }));
    return true;
}

void Report(benchmark::State& state, std::vector<double>& ns) {
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ns[i++ % ns.size()] * 1e-9);
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * (ns.size() - 1))];
    state.counters["max_ns"] = ns.back();
}

// `data`: the loop with the common buffer and text instructions.
void Instruction(benchmark::State& state, zmu::board::TimeMode mode, bool data) {
    constexpr int kBatches = 4000;
    constexpr int kBatch = 1000;
    std::vector<double> ns;
    ns.reserve(kBatches);
    bool running = false;
    const bool ok = OnBoard(
        mode, 2,
        [&] {
            mxi_mutex.lock();
            for (int b = 0; b < kBatches; ++b) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) NextNcOpcode(1);
                const auto t1 = std::chrono::steady_clock::now();
                ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
            }
            running = NCTaskState(1) == kTaskRunnable;
            mxi_mutex.unlock();
        },
        data);
    if (!ok || !running) {
        state.SkipWithError("the busy task did not run");
        return;
    }
    Report(state, ns);
    state.counters["instructions_per_s"] = 1e9 / ns[ns.size() / 2];
}

// The loop that queues one element per pass on axis 0 of task 1, as ns per element.
void Queueing(benchmark::State& state, std::uint16_t motion) {
    constexpr int kBatches = 30;  // 30000 elements of at most 112 bytes fit the spooler
    constexpr int kBatch = 1000;
    constexpr int kPass = 4;  // instructions per pass and element
    std::vector<double> ns;
    ns.reserve(kBatches);
    std::int32_t queued = 0;
    bool running = false;
    const bool ok = OnBoard(
        zmu::board::TimeMode::Simulated, 2,
        [&] {
            mxi_mutex.lock();
            // START, RESERVE, BEGIN and the three system variables first.
            for (int i = 0; i < 9 && NCTaskState(1) == kTaskRunnable; ++i) NextNcOpcode(1);
            for (int b = 0; b < kBatches && NCTaskState(1) == kTaskRunnable; ++b) {
                const std::int32_t before = GdC[0].nspooled;
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < kPass * kBatch; ++i) NextNcOpcode(1);
                const auto t1 = std::chrono::steady_clock::now();
                queued = GdC[0].nspooled - before;
                if (queued != kBatch) break;
                ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
            }
            running = NCTaskState(1) == kTaskRunnable;
            mxi_mutex.unlock();
        },
        false, QueueingProgram(motion), "MSM0=4194304\n");
    if (!ok || !running || ns.size() != kBatches) {
        state.SkipWithError(("the task did not queue one element per pass (" +
                             std::to_string(queued) + " in the last batch)")
                                .c_str());
        return;
    }
    Report(state, ns);
    state.counters["elements_per_s"] = 1e9 / ns[ns.size() / 2];
    state.counters["instructions_per_s"] = kPass * 1e9 / ns[ns.size() / 2];
}

// The loop counter of a task running the busy program (16 instructions per pass of its loop).
std::int32_t Passes(int task) {
    std::int32_t v;
    std::memcpy(&v, GdNcs[task].stack + 104, sizeof v);
    return v;
}
constexpr int kLoopInstructions = 16;

void Tick(benchmark::State& state, zmu::board::TimeMode mode) {
    constexpr int kTicks = 4000;
    std::vector<double> ns;
    ns.reserve(kTicks);
    double per_tick = 0.0;
    const bool ok = OnBoard(mode, 4, [&] {
        const std::int32_t before = Passes(3);
        for (int i = 0; i < kTicks; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            HrTimerNCTick();
            const auto t1 = std::chrono::steady_clock::now();
            ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        }
        per_tick = static_cast<double>(Passes(3) - before) * kLoopInstructions / kTicks;
    });
    if (!ok || per_tick == 0.0) {
        state.SkipWithError("the tasks did not run");
        return;
    }
    state.counters["instructions_per_task_and_tick"] = per_tick;
    Report(state, ns);
}

// Simulated time: every board call of the tick is also a preemption point of the scheduler.
BENCHMARK_CAPTURE(Instruction, sim, zmu::board::TimeMode::Simulated, false)
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(Instruction, sim_data, zmu::board::TimeMode::Simulated, true)
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(Tick, sim, zmu::board::TimeMode::Simulated)
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);
// Queueing: a spooler function, and a chained line, per pass.
BENCHMARK_CAPTURE(Queueing, sim_ssf, op::SplineStart)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(Queueing, sim_smlr, op::Smlr)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kNanosecond);
// Real time: the same instruction cost. (A real-time tick is not measured: with the sample
// interrupt masked its timer's pending status ends every tick after the first pass.)
BENCHMARK_CAPTURE(Instruction, rt, zmu::board::TimeMode::RealTime, false)
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
