// Cost of the object interface's per-sample work, on the task library alone (a board window of
// its own, three axis records, no run-time):
//   cam_cached: ElCamExecute of the slave axis while the master creeps through a table of
//               100,000 points, so that the interval found in the last sample is searched again
//               (target <= 150 ns);
//   cam_cold:   the same with the master jumping to an unrelated place every sample, a bisection
//               over the whole table (target <= 1 us);
//   cam_floor:  the floor beside both: the linear interpolation of one known interval of the same
//               table and the slave's output, measured in the same run;
//   scan_32:    one scan step (PerformScanCycle) recording 32 channels (CI words, CD doubles and
//               axis status words) into the ring, released by the host side every 1000 samples
//               (target <= 2 us).
// Every benchmark counts the heap allocations of its loop (a counting allocator replaces the
// global operator new of this program): `allocations_per_sample` must be 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "counting_allocator.h"
#include "shared_records.h"
#include "zmu/board/window.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/resource.h"
#include "zmu/tasks/scanner.h"
#include "zmu/tasks/services.h"
#include "zmu/wire/objdesc.h"

using namespace zmu::tasks;

namespace {

constexpr std::uint32_t kWindowBytes = 8u << 20;
constexpr std::int32_t kPoints = 100000;

// A board window, the records and the services the object handlers use; three axis records.
struct World : bench::SharedRecords {
    World() : bench::SharedRecords(3), arena(kWindowBytes / 8) {
        window = std::make_unique<zmu::board::WindowAllocator>(arena.data(), kWindowBytes);
        window->reserve(0, sizeof(zmu::wire::MxiDev));
        zmu::board::set_board_window(window.get());
        mxidev = static_cast<zmu::wire::MxiDev*>(window->ptr(0));
        for (int a = 0; a < 3; ++a) {
            axes[a].an = a;
            axes[a].dpfactor = axes[a].rpfactor = 1.0;
        }
        zmu::tasks::TaskAttach({mxidev}, {});
    }
    ~World() {
        zmu::tasks::TaskAttach({}, {});
        zmu::board::set_board_window(nullptr);
    }
    std::vector<std::uint64_t> arena;
    std::unique_ptr<zmu::board::WindowAllocator> window;
    zmu::wire::MxiDev* mxidev = nullptr;
};

// One access of the host; the descriptor's handle comes back in `handle`.
std::int32_t Access(std::int32_t at, std::int32_t dt, std::int32_t bn, std::int32_t dn,
                    std::int32_t i, std::int32_t si, void* v, std::int32_t* handle = nullptr) {
    zmu::wire::ATDescriptor d{0, at, dt, bn, dn, i, si};
    const std::int32_t answer = HandleATDescriptor(&d, v, 8, 1);
    if (handle != nullptr) *handle = d.handle;
    return answer;
}
std::int32_t CamInt(std::int32_t si, std::int32_t v) {
    return Access(2, 3, zmu::wire::kBnElCam, 1, 1, si, &v);
}

// Cam 1 of master 0 and slave 1 over a table of 100,000 points (master 0, 1, 2, ...; slave a
// rising curve), active.
struct CamWorld : World {
    CamWorld() {
        zmu::tasks::ListElCamObjects = new zmu::tasks::ListElCamObj(16 * kPoints + 1024);
        ok = CamInt(3, kPoints) == 4 && CamInt(5, 0) == 4 && CamInt(4, 1) == 4;
        std::int32_t address = 0;
        ok = ok && Access(1, 3, zmu::wire::kBnElCam, 1, 1, 20, &address) == 4;
        auto* table =
            static_cast<std::uint8_t*>(window->ptr(static_cast<std::uint32_t>(address) & 0xFFFFFF));
        for (std::int32_t j = 0; j < kPoints; ++j) {
            const double p[2] = {static_cast<double>(j), 0.001 * j * j / kPoints + 0.5 * j};
            std::memcpy(table + 16 * static_cast<std::size_t>(j), p, sizeof p);
        }
        this->table = table;
        ok = ok && CamInt(21, kPoints) == 4 && CamInt(10, 1) == 4;
    }
    ~CamWorld() { ElCamObjListExit(); }
    bool ok = false;
    const std::uint8_t* table = nullptr;
};

void Allocations(benchmark::State& state, long long before, std::int64_t samples) {
    bench_alloc::counting = false;
    const long long n = bench_alloc::allocations.load() - before;
    state.counters["allocations_per_sample"] = samples > 0 ? static_cast<double>(n) / samples : 0.0;
    state.counters["allocations"] = static_cast<double>(n);
}

void BM_CamCached(benchmark::State& state) {
    CamWorld w;
    if (!w.ok) return state.SkipWithError("cam not set up");
    zmu::wire::GdC& master = w.axes[0];
    zmu::wire::GdC* slave = &w.axes[1];
    double x = 0;
    std::int64_t n = 0;
    const long long before = bench_alloc::allocations.load();
    bench_alloc::counting = true;
    for (auto _ : state) {
        x += 0.37;
        if (x > kPoints - 2) x = 0;
        master.dp = x;
        zmu::tasks::ElCamExecute(zmu::tasks::kCamSample, slave, nullptr);
        benchmark::DoNotOptimize(slave->dp);
        ++n;
    }
    Allocations(state, before, n);
    state.counters["target_ns"] = 150;
}
BENCHMARK(BM_CamCached);

void BM_CamCold(benchmark::State& state) {
    CamWorld w;
    if (!w.ok) return state.SkipWithError("cam not set up");
    zmu::wire::GdC& master = w.axes[0];
    zmu::wire::GdC* slave = &w.axes[1];
    std::uint32_t r = 12345;
    std::int64_t n = 0;
    const long long before = bench_alloc::allocations.load();
    bench_alloc::counting = true;
    for (auto _ : state) {
        r = r * 1664525u + 1013904223u;
        master.dp = (r >> 8) % (kPoints - 1) + 0.5;
        zmu::tasks::ElCamExecute(zmu::tasks::kCamSample, slave, nullptr);
        benchmark::DoNotOptimize(slave->dp);
        ++n;
    }
    Allocations(state, before, n);
    state.counters["target_ns"] = 1000;
}
BENCHMARK(BM_CamCold);

// The floor: the interpolation of one interval whose index is known, and the output step.
void BM_CamFloor(benchmark::State& state) {
    CamWorld w;
    if (!w.ok) return state.SkipWithError("cam not set up");
    double x = 0;
    for (auto _ : state) {
        x += 0.37;
        if (x > kPoints - 2) x = 0;
        const auto j = static_cast<std::size_t>(x);
        double p[4];
        std::memcpy(p, w.table + 16 * j, sizeof p);
        const double s = p[1] + (x - p[0]) / (p[2] - p[0]) * (p[3] - p[1]);
        w.axes[1].dp = s * w.axes[1].dpfactor;
        benchmark::DoNotOptimize(w.axes[1].dp);
    }
}
BENCHMARK(BM_CamFloor);

// 32 channels on resources: CI words, CD doubles, axis status words; continuous recording.
void BM_Scan32(benchmark::State& state) {
    World w;
    ResourceObjListInit();
    zmu::tasks::ListScanObjects = new zmu::tasks::ListScanObj(1u << 20);
    bool ok = true;
    for (std::int32_t c = 0; c < 32 && ok; ++c) {
        const std::int32_t dn = c % 3 == 0 ? 12 : c % 3 == 1 ? 13 : 3;
        const std::int32_t dt = dn == 13 ? 4 : 3;
        std::uint8_t v[8];
        std::int32_t handle = 0;
        ok = Access(1, dt, zmu::wire::kBnResource, dn, dn == 3 ? c % 3 : c, 0, v, &handle) == 4 &&
             Access(3, 3, zmu::wire::kBnScanner, 1, 1, handle, v) == 4;
    }
    std::int32_t zero = 0, one = 1;
    ok = ok && Access(2, 3, zmu::wire::kBnScanner, 0, 7, 0, &zero) == 4 &&
         Access(2, 3, zmu::wire::kBnScanner, 0, 2, 0, &one) == 4 &&
         Access(2, 3, zmu::wire::kBnScanner, 0, 3, 0, &one) == 4;
    zmu::tasks::ListScanObj& l = *zmu::tasks::ListScanObjects;
    if (!ok) {
        ScannerObjListExit();
        ResourceObjListExit();
        return state.SkipWithError("scanner not set up");
    }
    std::int64_t n = 0;
    const long long before = bench_alloc::allocations.load();
    bench_alloc::counting = true;
    for (auto _ : state) {
        w.mxidev->CI[0] = static_cast<std::int32_t>(n);
        PerformScanCycle();
        if (++n % 1000 == 0) {  // the host's release: up to the wrap mark, then the rest
            if (l.WrapMark() != 0) l.FreeBuffer(static_cast<std::int32_t>(l.WrapMark() - l.Read()));
            l.FreeBuffer(l.size - l.freebytes);
        }
    }
    Allocations(state, before, n);
    state.counters["target_ns"] = 2000;
    state.counters["bytes_per_scan"] = l.bytesperscan;
    state.counters["overflow"] = (l.Status() & zmu::tasks::kScanOverflow) != 0;
    ScannerObjListExit();
    ResourceObjListExit();
}
BENCHMARK(BM_Scan32);

}  // namespace

BENCHMARK_MAIN();
