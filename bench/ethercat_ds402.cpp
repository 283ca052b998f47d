// The DS402 drive layer of 26 CSP drive axes per sample, on the simulated board kernel: every
// drive enabled with its loop closed, moving, touch probe 1 armed, digital inputs and outputs
// exchanged. Counters: layer_mean_us and layer_p99_us of the drive layer alone (position and
// latch reads, CSP filter and set-points of the 26 axes, the state machines and the I/O step);
// sample_mean_us and sample_p99_us of the whole sample (master input and output steps with the
// bus exchange and the drive layer; the master-cycle benchmark's budget is a mean of 15 us);
// allocations_per_sample over the timed samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "quantile.h"
#include "rt_measure.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/board/window.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/drive.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"

using namespace zmu::ecmaster;

namespace {

namespace ze = zmu::ethercat;
namespace zb = zmu::board;
namespace wire = zmu::wire;

constexpr int kDrives = 26;

// The drive-record fields of the simulated drive's default mapping.
struct Entry {
    EcPdoField field;
    std::uint16_t index;
    std::uint8_t subindex;
    bool output;
};
constexpr Entry kEntries[] = {
    {kPdoControlword, 0x6040, 0, true},          {kPdoTargetPosition, 0x607A, 0, true},
    {kPdoTargetVelocity, 0x60FF, 0, true},       {kPdoTargetTorque, 0x6071, 0, true},
    {kPdoModesOfOperation, 0x6060, 0, true},     {kPdoTouchProbeFunction, 0x60B8, 0, true},
    {kPdoDigitalOutputs, 0x60FE, 1, true},       {kPdoStatusword, 0x6041, 0, false},
    {kPdoPositionActual, 0x6064, 0, false},      {kPdoVelocityActual, 0x606C, 0, false},
    {kPdoTorqueActual, 0x6077, 0, false},        {kPdoModesOfOperationDisplay, 0x6061, 0, false},
    {kPdoErrorCode, 0x603F, 0, false},           {kPdoDigitalInputs, 0x60FD, 0, false},
    {kPdoTouchProbeStatus, 0x60B9, 0, false},    {kPdoTouchProbe1Positive, 0x60BA, 0, false},
    {kPdoTouchProbe2Positive, 0x60BC, 0, false},
};

struct World {
    World() {
        std::string text = "ECSIM V1.0\nEK1100\n";
        for (int i = 0; i < kDrives; ++i) text += "AKD\n";
        std::string error;
        ze::InstallBus(ze::ParseBusDescription(text, "bench", &error));
        window.reserve(0, 64);
        sg.sampletime = 1000;
        status.ndxrstatus = 13;
        axes = store.data();
        for (int a = 0; a < kEcAxes; ++a) {
            std::memset(&axes[a], 0, sizeof axes[a]);
            axes[a].an = a;
            axes[a].syncbit = 1u << a;
            axes[a].ecinp = axes[a].ecout = -1;
            axes[a].motortype = a < kDrives ? 100 : 0;
        }
        ec_ds402_drive_invalidate_pdo_offsets();
        self = this;
        EcRecords r;
        r.window = &window;
        r.SlavesConfigure = [](ec_master_t* m, ec_domain_t** d) { return self->Configure(m, d); };
        EcServices s;
        s.ControllerReset = [] { return true; };
        EcAttach(r, s);
        // The axis controllers hold the shared records, the axis count and the lock that the
        // master, the drive layer and the CSP filter use.
        os.count = kDrives;
        zmu::motion::CtrlrRecords m;
        m.sysglobal = &sg;
        m.gdc = axes;
        m.cncp = &cp;
        m.osinfo = &os;
        m.axiscom = axiscom.data();
        m.status = &status;
        zmu::motion::CtrlrServices ms;
        ms.rt_mutex = &rt_mutex;
        zmu::motion::CtrlrAttach(m, ms);
        zb::KernelConfig kc;
        kc.mode = zb::TimeMode::Simulated;
        kernel = zb::Kernel::create(kc);
    }
    ~World() {
        kernel.reset();
        ze::InstallBus(nullptr);
        EcAttach(EcRecords{});
        zmu::motion::CtrlrAttach({}, {});
    }
    int Configure(ec_master_t* master, ec_domain_t** domains) {
        for (int a = 0; a < kDrives; ++a) {
            const auto position = static_cast<std::uint16_t>(a + 1);
            ec_slave_info_t info{};
            ecrt_master_get_slave(master, position, &info);
            ec_slave_config_t* sc =
                ecrt_master_slave_config(master, 0, position, info.vendor_id, info.product_code);
            for (const Entry& e : kEntries)
                ec_ds402_drive_pdo_offset[a][e.field] = ecrt_slave_config_reg_pdo_entry(
                    sc, e.index, e.subindex, domains[e.output ? 1 : 0], nullptr);
            ec_ds402_drivetype[a] = 3;
            ec_slave_set_axis_assignment(a, sc);
            ec_ds402_touch_probe_configure(&axes[a], 1, 0, 0, 1);
        }
        return 0;
    }
    void Run(std::function<void()> body) {
        zb::Context& c = kernel->spawn("ec", zb::ContextKind::Sample, std::move(body));
        kernel->run_until_done(c);
    }
    // The drive layer's part of a sample before the output step.
    void AxesStep() {
        for (int a = 0; a < kDrives; ++a) {
            wire::GdC& g = axes[a];
            ec_ds402_read_rp(&g);
            ec_ds402_read_lp(&g);
            g.dp += 10.0;
            for (int k = 11; k >= 1; --k) g.dphist[k] = g.dphist[k - 1];
            g.dphist[0] = g.dp;
            zmu::motion::StdFilterCSP(g);
            ec_ds402_update_mcp(&g);
            g.digo ^= 1;
        }
    }
    void Sample() {
        ec_process_inputs();
        AxesStep();
        ec_process_outputs();
    }

    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 20);
    zb::WindowAllocator window{arena.data(), static_cast<std::uint32_t>(arena.size())};
    wire::SysGlobal sg{};
    wire::gcncp cp{};
    wire::tosinfos os{};
    wire::ZmuStatus status{};
    std::vector<wire::GdC> store = std::vector<wire::GdC>(kEcAxes);
    wire::GdC* axes = nullptr;
    std::vector<wire::AXISCOM> axiscom = std::vector<wire::AXISCOM>(kEcAxes);
    zb::Mutex rt_mutex{"zrmos_rt_mutex"};
    std::unique_ptr<zb::Kernel> kernel;
    static inline World* self = nullptr;
};

void BM_Ds402StateMachines26Drives(benchmark::State& state) {
    constexpr int kSamples = 50000;
    World w;
    const bench_rt::Tsc tsc;
    w.Run([&] {
        if (ec_master_start() != 0) return state.SkipWithError("start failed");
        ec_set_wc_dc_stable_time(0.005);
        for (int i = 0; i < 200; ++i) w.Sample();
        for (int a = 0; a < kDrives; ++a) ec_ds402_close_loop(&w.axes[a]);
        for (int i = 0; i < 50; ++i) w.Sample();
        int closed = 0;
        for (int a = 0; a < kDrives; ++a) closed += (w.axes[a].axst & wire::kAxstCl) ? 1 : 0;
        if (closed != kDrives || w.cp.ecstate != 0) state.SkipWithError("drives not enabled");
        std::vector<double> layer, sample;
        layer.reserve(kSamples);
        sample.reserve(kSamples);
        for (auto _ : state) {
            bench_alloc::allocations = 0;
            bench_alloc::counting = true;
            for (int i = 0; i < kSamples; ++i) {
                const std::uint64_t s0 = bench_rt::Tsc::Start();
                ec_process_inputs();
                const std::uint64_t l0 = bench_rt::Tsc::Start();
                w.AxesStep();
                const std::uint64_t l1 = bench_rt::Tsc::Stop();
                ec_process_outputs();
                const std::uint64_t s1 = bench_rt::Tsc::Stop();
                // The state machines and the I/O step run inside the output step: time them
                // again on their own for the layer's figure.
                const std::uint64_t m0 = bench_rt::Tsc::Start();
                ec_ds402_sm_cyclic();
                ec_ds402_io_cyclic();
                const std::uint64_t m1 = bench_rt::Tsc::Stop();
                layer.push_back(tsc.Ns(tsc.Net(l0, l1)) + tsc.Ns(tsc.Net(m0, m1)));
                sample.push_back(tsc.Ns(tsc.Net(s0, s1)));
            }
            bench_alloc::counting = false;
        }
        auto mean = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v) s += x;
            return s / static_cast<double>(v.size());
        };
        state.counters["layer_mean_us"] = mean(layer) / 1000.0;
        state.counters["layer_p99_us"] = Quantile(layer, 0.99) / 1000.0;
        state.counters["sample_mean_us"] = mean(sample) / 1000.0;
        state.counters["sample_p99_us"] = Quantile(sample, 0.99) / 1000.0;
        state.counters["target_sample_mean_us"] = 15.0;
        state.counters["allocations_per_sample"] =
            static_cast<double>(bench_alloc::allocations.load()) / kSamples;
        state.counters["state_word"] = w.cp.ecstate;
        ec_master_stop();
    });
}
BENCHMARK(BM_Ds402StateMachines26Drives)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
