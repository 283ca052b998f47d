// The EtherCAT master cycle per sample and the start of a large bus, on the simulated board
// kernel (simulated time: nothing else runs between the steps). Counters: mean_us, p50_us,
// p99_us of one sample (input step, output step with supervision, frame serialisation, bus
// execution and the slaves' applications); floor_p50_us and floor_p99_us of a work window of the
// samples' median length measured between the samples in the same run; allocations_per_sample
// over the timed samples. The start: start_ms of ec_master_start (configuration, layout and
// activation) for 512 slaves. The slave configuration alone: configure_ms of
// ec_slaves_configure for 512 slaves of every device-table row in turn (target <= 20 ms), 26
// drive axes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "quantile.h"
#include "rt_measure.h"
#include "shared_records.h"
#include "zmu/board/kernel.h"
#include "zmu/board/window.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ethercat.h"

using namespace zmu::ecmaster;

namespace {

namespace ze = zmu::ethercat;
namespace zb = zmu::board;

// 26 drives and 32 terminals behind a coupler: inputs, outputs, analog and encoder terminals.
std::string Bus(int drives, int terminals) {
    std::string text = "ECSIM V1.0\nEK1100\n";
    const char* kinds[] = {"EL1014", "EL2008", "EL1809", "EL2809",
                           "EL3064", "EL4132", "EL5101", "EL3102"};
    for (int i = 0; i < terminals; ++i) text += std::string(kinds[i % 8]) + "\n";
    for (int i = 0; i < drives; ++i) text += "AKD\n";
    return text;
}

// 26 axis records: the shared records held by the axis controllers.
struct World : bench::SharedRecords {
    explicit World(const std::string& bus) : bench::SharedRecords(26) {
        std::string error;
        ze::InstallBus(ze::ParseBusDescription(bus, "bench", &error));
        window.reserve(0, 64);
        sysglobal.sampletime = 1000;
        EcRecords r;
        r.window = &window;
        EcServices s;
        s.ControllerReset = [] { return true; };
        EcAttach(r, s);
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
        // 26 cyclic synchronous position axes: the drives of the bus are bound to them.
        for (std::size_t i = 0; i < axes.size(); ++i) {
            axes[i].an = static_cast<std::int32_t>(i);
            axes[i].motortype = 100;
        }
    }
    ~World() {
        kernel.reset();
        ze::InstallBus(nullptr);
        EcAttach(EcRecords{});
    }
    void Run(std::function<void()> body) {
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Sample, std::move(body));
        kernel->run_until_done(c);
    }
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 20);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    std::unique_ptr<zb::Kernel> kernel;
};

void BM_MasterCycle26Drives32Terminals(benchmark::State& state) {
    constexpr int kSamples = 100000;
    World w(Bus(26, 32));
    const bench_rt::Tsc tsc;
    w.Run([&] {
        if (ec_master_start() != 0) {
            state.SkipWithError("start failed");
            return;
        }
        for (int i = 0; i < 3000; ++i) {
            ec_process_inputs();
            ec_process_outputs();
        }
        if (w.cncp.ecstate != 0) state.SkipWithError("the bus is not operational");
        // The floor: a work window of the samples' median length, between the samples.
        std::vector<double> warm;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t a = bench_rt::Tsc::Start();
            ec_process_inputs();
            ec_process_outputs();
            warm.push_back(static_cast<double>(tsc.Net(a, bench_rt::Tsc::Stop())));
        }
        bench_rt::WorkFloor work(tsc, static_cast<std::uint64_t>(Quantile(warm, 0.5)));
        std::vector<double> code, floor;
        code.reserve(kSamples);
        floor.reserve(kSamples);
        for (auto _ : state) {
            code.clear();
            floor.clear();
            bench_alloc::allocations = 0;
            bench_alloc::counting = true;
            for (int i = 0; i < kSamples; ++i) {
                const std::uint64_t a = bench_rt::Tsc::Start();
                ec_process_inputs();
                ec_process_outputs();
                code.push_back(tsc.Ns(tsc.Net(a, bench_rt::Tsc::Stop())));
                floor.push_back(tsc.Ns(work.Window(tsc)));
            }
            bench_alloc::counting = false;
        }
        double sum = 0;
        for (double v : code) sum += v;
        state.counters["mean_us"] = sum / static_cast<double>(code.size()) / 1000.0;
        state.counters["p50_us"] = Quantile(code, 0.5) / 1000.0;
        state.counters["p99_us"] = Quantile(code, 0.99) / 1000.0;
        state.counters["floor_p50_us"] = Quantile(floor, 0.5) / 1000.0;
        state.counters["floor_p99_us"] = Quantile(floor, 0.99) / 1000.0;
        state.counters["allocations_per_sample"] =
            static_cast<double>(bench_alloc::allocations.load()) / kSamples;
        state.counters["state_word"] = w.cncp.ecstate;
        ec_master_stop();
    });
}
BENCHMARK(BM_MasterCycle26Drives32Terminals)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Start512Slaves(benchmark::State& state) {
    World w(Bus(200, 311));
    w.Run([&] {
        std::vector<double> ms;
        for (auto _ : state) {
            const auto a = std::chrono::steady_clock::now();
            const int r = ec_master_start();
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                    .count());
            if (r != 0) state.SkipWithError("start failed");
            state.PauseTiming();
            ec_master_stop();
            state.ResumeTiming();
        }
        state.counters["start_ms_p50"] = Quantile(ms, 0.5);
        state.counters["start_ms_max"] = Quantile(ms, 1.0);
    });
}
BENCHMARK(BM_Start512Slaves)->Iterations(5)->Unit(benchmark::kMillisecond);

// 512 slaves: the device lines of the bus with one device of every table row, in turn.
std::string EveryRow512() {
    std::ifstream f(EVERY_ROW_BUS);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(f, line)) {
        line = line.substr(0, line.find('#'));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty() && line.rfind("ECSIM", 0) != 0) rows.push_back(line);
    }
    std::string text = "ECSIM V1.0\n";
    for (std::size_t i = 0; i < 512 && !rows.empty(); ++i) text += rows[i % rows.size()] + "\n";
    return text;
}

void BM_SlaveConfiguration512AllRows(benchmark::State& state) {
    World w(EveryRow512());
    w.Run([&] {
        std::vector<double> ms;
        for (auto _ : state) {
            state.PauseTiming();
            ec_master_t* m = ecrt_request_master(0);
            ec_domain_t* d[2] = {ecrt_master_create_domain(m), ecrt_master_create_domain(m)};
            state.ResumeTiming();
            const auto a = std::chrono::steady_clock::now();
            const int r = ec_slaves_configure(m, d);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                    .count());
            if (r != 0) state.SkipWithError("configuration failed");
            state.PauseTiming();
            ecrt_release_master(m);
            state.ResumeTiming();
        }
        state.counters["configure_ms_p50"] = Quantile(ms, 0.5);
        state.counters["configure_ms_max"] = Quantile(ms, 1.0);
        state.counters["target_configure_ms"] = 20;
    });
}
BENCHMARK(BM_SlaveConfiguration512AllRows)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
