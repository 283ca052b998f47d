// diagtool's power-stage panel: one refresh of the real-time sub-page (15 integer requests of
// object type 1400) against zmuboard (real time) with power-stage modules on axes 0 and 1,
// through libzmut5.so bound as diagtool binds it. Figures: refresh p50/p99 in ms and requests
// per second. Target: p99 ≤ 50 ms, so that the 50 ms timer never queues up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "quantile.h"
#include "zmu/diag/host_api.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/diagctrl/kvu.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
using namespace zmu::diagctrl;

// This count is assumed, not measured: requests_per_second scales with it, so it has to follow any
// change in what UpdateRealtime asks for.
constexpr double kRequestsPerRefresh = 15;

// Brings up the board and the host connection; ok becomes true only after the last step, so an
// early return leaves it false. The loader is declared before api and therefore outlives it.
struct Setup {
    zmu::testcards::ClaimedCards cards{1};
    fs::path dir = fs::temp_directory_path() / ("bench-diagtool-kvu-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board;
    zmu::gui::DlopenLoader loader;
    std::unique_ptr<zmu::diag::HostApi> api;
    bool ok = false;

    Setup() {
        fs::create_directories(dir / "state");
        board = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD, cards.first(), dir / "state", std::vector<std::string>{"--kvu", "0,1"});
        if (!board->WaitFor("card " + std::to_string(cards.first()) + " running",
                            std::chrono::seconds(30)))
            return;
        // Set before the library is loaded, so that the card search below already runs with it;
        // exactly one card must be found.
        setenv("ZMU_VCARDS", std::to_string(cards.first()).c_str(), 1);
        std::string error;
        api = zmu::diag::LoadHostApi(loader, &error);
        std::int32_t found = 0;
        api->FindPciCards(zmu::diag::kCardIds, 2, &found);
        if (found != 1) return;
        api->CardSelect(0);
        api->SelectPciCard(0);
        api->MxiOpen(0);
        ok = api->CheckZrMosRunning(0, 0.06) != 0;
    }
    // The host side closes while the board still runs, and the board goes before its state
    // directory is deleted. After an early return api may still be null.
    ~Setup() {
        if (api) api->ZmuClose();
        board.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_KvuRealtimeRefresh(benchmark::State& state) {
    Setup s;
    if (!s.ok) return state.SkipWithError("no controller with power stages");
    HostOptionPort port(*s.api);
    kvu::Panel panel(port);
    // Bits 0 and 1 correspond to the axes in the board's "--kvu 0,1".
    panel.Setup(0b11);
    std::vector<double> ms;
    double total_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        panel.UpdateRealtime(1);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        ms.push_back(d.count() * 1e3);
        total_s += d.count();
    }
    // Checked once after the loop, on the last refresh: without it, requests that fail quickly
    // would pass as good times.
    if (panel.label("Temp").caption != "35.035")
        return state.SkipWithError("the refresh read no value");
    state.counters["requests_per_refresh"] = kRequestsPerRefresh;
    // For example, 500 refreshes taking 2 s in total give 15 * 500 / 2 = 3750 requests per second.
    state.counters["requests_per_second"] =
        total_s > 0 ? kRequestsPerRefresh * static_cast<double>(ms.size()) / total_s : 0;
    state.counters["refresh_p50_ms"] = Quantile(ms, 0.50);
    state.counters["refresh_p99_ms"] = Quantile(ms, 0.99);
    state.counters["target_refresh_p99_ms"] = 50;
}
BENCHMARK(BM_KvuRealtimeRefresh)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
