// The Ethercat page's update on a card: zmuboard (real time) runs a 500-slave bus in a tree of
// junctions, couplers and terminals; diagtool's EtherCAT core reads the master through
// libzmut5.so bound as diagtool binds it, names the slaves from the generated description files
// and builds the configuration tree and the PDO summary of every slave (what the update button
// and a click on the process image compute before the widgets are filled).
// Figures: update_ms (read, naming, tree, emulation) and summary_ms, round_trips (one mailbox
// request per record) and round_trips_per_s. Goal: update to a finished tree and summary <= 4 s
// on 2 cores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ec_tree_bus.h"
#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/ec/session.h"
#include "zmu/diag/host_api.h"
#include "zmu/diagtool/esi/database.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
namespace ec = zmu::diag::ec;

constexpr int kSlaves = 500;

// The host library's master, counting the requests that go through the card's mailbox.
class CountingSource final : public ec::MasterSource {
  public:
    explicit CountingSource(std::unique_ptr<ec::MasterSource> s) : s_(std::move(s)) {}
    long calls = 0;
    int Master(zmu::wire::ec_ioctl_master_t& m) override { return ++calls, s_->Master(m); }
    int Slave(std::uint16_t p, zmu::wire::ec_ioctl_slave_t& r) override {
        return ++calls, s_->Slave(p, r);
    }
    int Sync(std::uint16_t p, std::uint32_t s, zmu::wire::ec_ioctl_slave_sync_t& r) override {
        return ++calls, s_->Sync(p, s, r);
    }
    int Pdo(std::uint16_t p, std::uint32_t s, std::uint32_t i,
            zmu::wire::ec_ioctl_slave_sync_pdo_t& r) override {
        return ++calls, s_->Pdo(p, s, i, r);
    }
    int Entry(std::uint16_t p, std::uint32_t s, std::uint32_t i, std::uint32_t e,
              zmu::wire::ec_ioctl_slave_sync_pdo_entry_t& r) override {
        return ++calls, s_->Entry(p, s, i, e, r);
    }
    int Domain(std::uint32_t i, zmu::wire::ec_ioctl_domain_t& r) override {
        return ++calls, s_->Domain(i, r);
    }
    int DomainFmmu(std::uint32_t d, std::uint32_t f,
                   zmu::wire::ec_ioctl_domain_fmmu_t& r) override {
        return ++calls, s_->DomainFmmu(d, f, r);
    }
    bool Attached() const override { return s_->Attached(); }

  private:
    std::unique_ptr<ec::MasterSource> s_;
};

struct Setup {
    zmu::testcards::ClaimedCards cards{1};
    fs::path dir = fs::temp_directory_path() / ("bench-diagecat-card-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board;
    zmu::gui::DlopenLoader loader;
    std::unique_ptr<zmu::diag::HostApi> api;
    std::string error;

    Setup() {
        fs::create_directories(dir / "state");
        const std::string bus = (dir / "bus500.ecbus").string();
        std::ofstream(bus) << zmu::bench::TreeBus(kSlaves);
        board = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD, cards.first(), dir / "state",
            std::vector<std::string>{"--time", "rt", "--ecbus", bus});
        if (!board->WaitFor("ec_process: AL states: 0x08.", std::chrono::seconds(180))) {
            error = "the bus did not reach OP";
            return;
        }
        setenv("ZMU_VCARDS", std::to_string(cards.first()).c_str(), 1);
        api = zmu::diag::LoadHostApi(loader, &error);
        if (!api) return;
        std::int32_t found = 0;
        api->FindPciCards(zmu::diag::kCardIds, 2, &found);
        if (found != 1) {
            error = "no card";
            return;
        }
        api->CardSelect(0);
        api->SelectPciCard(0);
        api->MxiOpen(0);
        if (api->CheckZrMosRunning(0, 0.5) == 0) error = "the controller is not running";
    }
    ~Setup() {
        if (api) api->ZmuClose();
        board.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_EthercatPageUpdate500(benchmark::State& state) {
    Setup s;
    if (!s.error.empty() || !s.api) return state.SkipWithError(s.error.c_str());
    zmu::diagtool::esi::EcXmlDatabase db;
    db.SetCachePath("");
    if (!db.Open(ESI_CATALOGUE).empty()) return state.SkipWithError("no description files");
    double update_ms = 0, summary_ms = 0;
    long calls = 0;
    std::size_t rows = 0, slaves = 0;
    for (auto _ : state) {
        CountingSource src(ec::OpenMasterSource(*s.api));
        ec::EcSession session;
        const auto t0 = std::chrono::steady_clock::now();
        const std::string text = session.Update(&src, ec::DatabaseLookup(db), ec::NamePrefixes{});
        const auto t1 = std::chrono::steady_clock::now();
        rows = session.Summary(-1).rows.size() - 1;
        const auto t2 = std::chrono::steady_clock::now();
        if (text != ec::kOnlineText) return state.SkipWithError("the master could not be read");
        update_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        summary_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
        calls = src.calls;
        slaves = session.bus().slaves.size();
    }
    if (slaves != static_cast<std::size_t>(kSlaves))
        return state.SkipWithError("not every slave was read");
    state.counters["slaves"] = static_cast<double>(slaves);
    state.counters["summary_rows"] = static_cast<double>(rows);
    state.counters["update_ms"] = update_ms;
    state.counters["summary_ms"] = summary_ms;
    state.counters["total_ms"] = update_ms + summary_ms;
    state.counters["round_trips"] = static_cast<double>(calls);
    state.counters["round_trips_per_s"] =
        update_ms > 0 ? static_cast<double>(calls) * 1000.0 / update_ms : 0;
    state.counters["goal_total_ms"] = 4000;
}
BENCHMARK(BM_EthercatPageUpdate500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
