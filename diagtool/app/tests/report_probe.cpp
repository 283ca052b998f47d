// diag_report_probe: runs one mode of `diagtool --report` (or `--save-ibs`) over the host library
// as the program does, and kills the board program (by its pid) at the n-th call of one entry of
// the library, before that call reaches it: a controller that stops answering at a chosen point of
// a report, the same point at every run.
//
//   diag_report_probe [--kill PID ENTRY N] MODE [ARGUMENT]
//   MODE: board | status | interbus | kvu NODE | ethercat ESI_DIR | save-ibs FILE
//
// The card is the host library's card 0 (ZMU_VCARDS names it). The mode's exit code is the
// probe's; "probe: board killed at ENTRY N" goes to standard error when the kill happened. The
// EtherCAT report waits first until the master reports the bus.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/headless.h"
#include "zmu/diag/host_api.h"
#include "zmu/diagctrl/reports.h"
#include "zmu/files/output_check.h"
#include "zmu/gui/module.h"
#include "zmu/wire/ethercat.h"
#include "zmu/wire/objdesc.h"

namespace {

using namespace zmu::diag;

// Whether the process is gone or a zombie: it runs no more code.
bool Dead(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    if (!f) return true;
    const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
           stat[paren + 2] == 'X';
}

// The host library with every entry passed on; the n-th call of one entry first kills the board.
class KillingApi final : public HostApi {
  public:
    KillingApi(HostApi& real, pid_t board, std::string entry, int n)
        : real_(real), board_(board), entry_(std::move(entry)), n_(n) {}

    void Hit(const char* entry) {
        if (board_ <= 0 || entry_ != entry || ++calls_ != n_) return;
        ::kill(board_, SIGKILL);
        while (!Dead(board_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::fprintf(stderr, "probe: board killed at %s %d\n", entry, n_);
    }
    void* Real(const char* name) const { return real_.symbol(name); }

    std::string library_path() const override { return real_.library_path(); }
    void* symbol(const char* name) const override;
    std::int32_t FindPciCards(const std::uint32_t* ids, std::int32_t count,
                              std::int32_t* found) override {
        return real_.FindPciCards(ids, count, found);
    }
    std::int32_t CardSelect(std::int32_t index) override { return real_.CardSelect(index); }
    std::int32_t SelectPciCard(std::int32_t card) override { return real_.SelectPciCard(card); }
    std::int32_t MxiOpen(std::int32_t card) override { return real_.MxiOpen(card); }
    std::int32_t zmuinit2(OsInfo* info) override {
        Hit("zmuinit2");
        return real_.zmuinit2(info);
    }
    void ZmuClose() override { real_.ZmuClose(); }
    std::int32_t GetPciBridgeType(std::int32_t card) override {
        return real_.GetPciBridgeType(card);
    }
    std::int32_t GetRegBank16m(std::int32_t card) override { return real_.GetRegBank16m(card); }
    void GetBusData(std::int32_t card, PciBusData* data) override { real_.GetBusData(card, data); }
    std::string GetBusDataText(std::int32_t card) override { return real_.GetBusDataText(card); }
    void* MapWindow(std::int32_t card, std::int32_t device) override {
        return real_.MapWindow(card, device);
    }
    std::uint16_t KitRead16(std::int32_t card, std::int32_t device, std::uint32_t offset) override {
        return real_.KitRead16(card, device, offset);
    }
    void* MailboxBase(std::int32_t card) override { return real_.MailboxBase(card); }
    std::int32_t* CiArea(std::int32_t card) override { return real_.CiArea(card); }
    std::int32_t CheckZrMosRunning(std::int32_t card, double seconds) override {
        return real_.CheckZrMosRunning(card, seconds);
    }
    std::int32_t chkIbsOption() override {
        Hit("chkIbsOption");
        return real_.chkIbsOption();
    }
    std::int32_t ec_chk_option() override {
        Hit("ec_chk_option");
        return real_.ec_chk_option();
    }
    std::int32_t rdifs(std::int32_t axis, std::int32_t* ifs) override {
        Hit("rdifs");
        return real_.rdifs(axis, ifs);
    }
    std::int32_t MonitorReadData(std::int32_t card, void* buffer) override {
        return real_.MonitorReadData(card, buffer);
    }
    void MonitorWriteData(std::int32_t card, const void* data, std::int32_t count) override {
        real_.MonitorWriteData(card, data, count);
    }

  private:
    HostApi& real_;
    pid_t board_;
    std::string entry_;
    int n_;
    int calls_ = 0;
};

KillingApi* g_api = nullptr;

// An export passed on through the probe: the same signature, the hit counted first.
template <class Fn, const char* Name>
struct Hook;
template <class R, class... A, const char* Name>
struct Hook<R (*)(A...), Name> {
    static R Call(A... a) {
        g_api->Hit(Name);
        return reinterpret_cast<R (*)(A...)>(g_api->Real(Name))(a...);
    }
};

constexpr char kRdZmuStatus[] = "rdZmuStatus";
constexpr char kRdIbsActCfg[] = "rdIbsActCfg";
constexpr char kRdOptionInt[] = "rdOptionInt";
constexpr char kEcSlave[] = "ec_mxi_ioctl_slave";

struct HookRow {
    const char* name;
    void* call;
};
const HookRow kHooks[] = {
    {kRdZmuStatus,
     reinterpret_cast<void*>(&Hook<std::int32_t (*)(void*, std::int32_t), kRdZmuStatus>::Call)},
    {kRdIbsActCfg, reinterpret_cast<void*>(&Hook<std::int32_t (*)(void*), kRdIbsActCfg>::Call)},
    {kRdOptionInt,
     reinterpret_cast<void*>(
         &Hook<std::int32_t (*)(zmu::wire::ATDescriptor*, std::int32_t*), kRdOptionInt>::Call)},
    {kEcSlave, reinterpret_cast<void*>(
                   &Hook<std::int32_t (*)(std::int32_t, std::int32_t, void*), kEcSlave>::Call)},
};

void* KillingApi::symbol(const char* name) const {
    void* real = real_.symbol(name);
    if (real == nullptr) return nullptr;
    for (const HookRow& h : kHooks)
        if (std::string_view(h.name) == name) return h.call;
    return real;
}

// Waits (at most a minute) until the card's EtherCAT master reports `slaves` slaves: a bus that
// is still being scanned is not yet the bus of the report.
bool BusUp(HostApi& api, std::uint32_t slaves) {
    std::int32_t found = 0;
    api.FindPciCards(kCardIds, 2, &found);
    if (found <= 0) return false;
    api.CardSelect(0);
    api.SelectPciCard(0);
    api.MxiOpen(0);
    const auto attach = Export<std::int32_t (*)(std::int32_t)>(api, "ec_mxi_attach_master");
    const auto master = Export<std::int32_t (*)(std::int32_t, void*)>(api, "ec_mxi_ioctl_master");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
        zmu::wire::ec_ioctl_master_t m{};
        const std::int32_t handle = api.ec_chk_option() == 1 && attach != nullptr ? attach(0) : 0;
        if (handle != 0 && master != nullptr && master(handle, &m) == 0 && m.slave_count >= slaves)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int Run(HostApi& api, const std::string& mode, const std::string& argument) {
    if (mode == "board") return RunBoardReport(api, "");
    if (mode == "ethercat") return ec::RunEthercatReport(api, {argument, false}, stdout, stderr);
    if (mode == "save-ibs")
        return zmu::diagctrl::RunControllerMode(api, {"", argument, std::nullopt});
    if (mode == "kvu")
        return zmu::diagctrl::RunControllerMode(api, {mode, "", std::atoi(argument.c_str())});
    return zmu::diagctrl::RunControllerMode(api, {mode, "", std::nullopt});
}

constexpr const char* kUsage =
    "usage: diag_report_probe [--kill PID ENTRY N] MODE [ARGUMENT]\n"
    "  MODE: board | status | interbus | kvu NODE | ethercat ESI_DIR | save-ibs FILE\n"
    "  Runs the mode on the host library's card 0 as diagtool does; with --kill the board program\n"
    "  PID is killed at the N-th call of the library entry ENTRY. Exit code: the mode's.\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "diag_report_probe: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("diag_report_probe");
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    pid_t board = 0;
    std::string entry;
    int n = 0;
    int i = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--kill") {
        if (argc < 5 || std::atoi(argv[2]) <= 0 || std::atoi(argv[4]) <= 0)
            return Usage("--kill needs PID ENTRY N");
        board = static_cast<pid_t>(std::atoi(argv[2]));
        entry = argv[3];
        n = std::atoi(argv[4]);
        i = 5;
    }
    static const std::string_view kModes[] = {"board", "status",   "interbus",
                                              "kvu",   "ethercat", "save-ibs"};
    if (i >= argc) return Usage("a mode is required");
    if (std::find(std::begin(kModes), std::end(kModes), argv[i]) == std::end(kModes))
        return Usage(std::string("unknown mode ") + argv[i]);
    const std::string mode = argv[i];
    const std::string argument = i + 1 < argc ? argv[i + 1] : "";
    zmu::gui::DlopenLoader loader;
    std::string error;
    const std::unique_ptr<HostApi> real = LoadHostApi(loader, &error);
    // The EtherCAT report is run on the whole bus of the test (more slaves than the kill waits
    // for).
    if (mode == "ethercat" && !BusUp(*real, 8)) {
        std::fprintf(stderr, "probe: the EtherCAT bus did not come up\n");
        return 3;
    }
    KillingApi api(*real, board, entry, n);
    g_api = &api;
    const int rc = Run(api, mode, argument);
    api.ZmuClose();
    return rc;
}
