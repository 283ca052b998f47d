// Throughput of the older controllers' byte link through the host libraries, against the
// simulated controller t4board (its log off) on an adapter with 64 KiB queues (Google Benchmark,
// JSON with
// --benchmark_format=json):
//   - link_write/read: common-buffer transfers of 60,000 bytes (wrcbcnct, rdcbcnct) in fast
//     access; counter bytes_per_second, target at least 5 MB/s;
//   - recording_read: one rdlrpr (2 doubles, 2 int32 and 8,000 bytes); target at most 2 ms;
//   - raw floor: the same 60,000-byte command pumped through the adapter in blocks, without a
//     library (what the simulated adapter and t4board can do at best on this machine).
// Each runs for libzmut4.so and libkt4715.so.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "library.h"
#include "t4process.h"

namespace {

using zmu::testing::LinkLibrary;

constexpr std::int32_t kBytes = 60000;

struct CommonRequest {
    std::int32_t offset, count;
    void* data;
};

struct Link {
    zmu::testing::ClaimedBase claim;
    zmu::testing::TempDir dir;
    zmu::testing::T4Board board{claim.base(), dir.path(), {"--fifo", "65536", "--quiet"}};
    std::unique_ptr<LinkLibrary> libs[2];

    Link() {
        unsetenv("TRANSPUTER");
        const char* paths[2] = {ZMUT4_LIBRARY, KT4715_LIBRARY};
        for (int k = 0; k < 2; ++k) {
            libs[k] = std::make_unique<LinkLibrary>(paths[k]);
            std::uint8_t block[48];
            (*libs[k])("zmuinit2", block, static_cast<std::int32_t>(claim.base()));
            (*libs[k])("FastAccess", 1);
        }
    }
};

Link& Shared() {
    static Link link;
    return link;
}

void Throughput(benchmark::State& state, bool write) {
    const LinkLibrary& lib = *Shared().libs[state.range(0)];
    std::vector<std::uint8_t> data(kBytes, 0x5A);
    CommonRequest r{0, kBytes, data.data()};
    for (auto _ : state) {
        const std::int32_t status = lib(write ? "wrcbcnct" : "rdcbcnct", &r);
        if (status != 0) state.SkipWithError("the controller refused the transfer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
    state.counters["target_min_bytes_per_second"] = 5e6;
    state.SetLabel(state.range(0) == 0 ? "libzmut4.so" : "libkt4715.so");
}

void BM_LinkWrite(benchmark::State& state) {
    Throughput(state, true);
}
void BM_LinkRead(benchmark::State& state) {
    Throughput(state, false);
}

void BM_RecordingRead(benchmark::State& state) {
    const LinkLibrary& lib = *Shared().libs[state.range(0)];
    std::uint8_t record[28] = {};
    std::vector<double> values(1000);
    for (auto _ : state) lib("rdlrpr", record, values.data());
    state.counters["target_max_ms"] = 2.0;
    state.SetLabel(state.range(0) == 0 ? "libzmut4.so" : "libkt4715.so");
}

// The floor: the bytes of one wrcbcnct command pumped raw through the adapter.
void BM_RawFloor(benchmark::State& state) {
    auto adapter = zmu::portio::Adapter::Attach(Shared().claim.base());
    std::vector<std::uint8_t> frame(1 + 8 + kBytes, 0x5A);
    frame[0] = 63;
    const std::int32_t head[2] = {0, kBytes};
    std::memcpy(frame.data() + 1, head, 8);
    std::uint8_t reply[2];
    for (auto _ : state) {
        for (std::size_t sent = 0; sent < frame.size();) {
            const std::uint32_t bell = adapter->HostBell();
            const std::size_t k = adapter->OutMany(frame.data() + sent, frame.size() - sent);
            sent += k;
            if (k == 0) adapter->WaitHost(bell, std::chrono::milliseconds(1));
        }
        for (std::size_t got = 0; got < 2;) {
            const std::uint32_t bell = adapter->HostBell();
            const std::size_t k = adapter->InMany(reply + got, 2 - got);
            got += k;
            if (k == 0) adapter->WaitHost(bell, std::chrono::milliseconds(1));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordingRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
