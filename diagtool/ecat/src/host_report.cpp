// The host library as a record source, and the headless EtherCAT report.
#include "zmu/diag/ec/host_report.h"

#include <ctime>

#include "zmu/diag/ec/catalogue.h"
#include "zmu/diag/ec/decl.h"
#include "zmu/diag/ec/image.h"
#include "zmu/diag/headless.h"
#include "zmu/diag/host_api.h"
#include "zmu/diagtool/esi/database.h"

namespace zmu::diag::ec {
namespace {

using Attach = std::int32_t (*)(std::int32_t);
using Ioctl1 = std::int32_t (*)(std::int32_t, void*);
using Ioctl2 = std::int32_t (*)(std::int32_t, std::int32_t, void*);
using Ioctl3 = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, void*);
using Ioctl4 = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, void*);
using Ioctl5 = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, void*);

using State = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t);

// Stands in for a host status when there is no handle or the function was not exported, so callers
// see a failed call.
constexpr int kNoExport = -1;

// The function-local static is built on first use, so a factory can be set even during static
// initialisation elsewhere.
MasterSourceFactory& Factory() {
    static MasterSourceFactory factory;
    return factory;
}

// Adapts the host library's exported C functions to the MasterSource interface. The constructor
// looks up each export by name once and then attaches to master 0. Each later call checks the
// handle and its own function pointer first, so a library lacking some exports still serves the
// rest.
class HostSource final : public MasterSource {
  public:
    explicit HostSource(const HostApi& api)
        : master_(Export<Ioctl1>(api, "ec_mxi_ioctl_master")),
          slave_(Export<Ioctl2>(api, "ec_mxi_ioctl_slave")),
          sync_(Export<Ioctl3>(api, "ec_mxi_ioctl_slave_sync")),
          pdo_(Export<Ioctl4>(api, "ec_mxi_ioctl_slave_sync_pdo")),
          entry_(Export<Ioctl5>(api, "ec_mxi_ioctl_slave_sync_pdo_entry")),
          domain_(Export<Ioctl2>(api, "ec_mxi_ioctl_domain")),
          fmmu_(Export<Ioctl3>(api, "ec_mxi_ioctl_domain_fmmu")),
          state_(Export<State>(api, "ec_mxi_ioctl_slave_state")) {
        // Without the attach export the handle stays 0, and then every record call returns
        // kNoExport.
        if (auto attach = Export<Attach>(api, "ec_mxi_attach_master")) handle_ = attach(0);
    }
    bool Attached() const override { return handle_ != 0; }
    int SlaveState(std::uint16_t pos, std::uint8_t state) override {
        return handle_ && state_ ? state_(handle_, pos, state) : kNoExport;
    }
    int Master(wire::ec_ioctl_master_t& m) override {
        return handle_ && master_ ? master_(handle_, &m) : kNoExport;
    }
    int Slave(std::uint16_t pos, wire::ec_ioctl_slave_t& s) override {
        // The position is filled in before the call and is therefore set even when the call cannot
        // be made.
        s.position = pos;
        return handle_ && slave_ ? slave_(handle_, pos, &s) : kNoExport;
    }
    int Sync(std::uint16_t pos, std::uint32_t sm, wire::ec_ioctl_slave_sync_t& y) override {
        return handle_ && sync_ ? sync_(handle_, pos, static_cast<std::int32_t>(sm), &y)
                                : kNoExport;
    }
    int Pdo(std::uint16_t pos, std::uint32_t sm, std::uint32_t p,
            wire::ec_ioctl_slave_sync_pdo_t& r) override {
        return handle_ && pdo_ ? pdo_(handle_, pos, static_cast<std::int32_t>(sm),
                                      static_cast<std::int32_t>(p), &r)
                               : kNoExport;
    }
    int Entry(std::uint16_t pos, std::uint32_t sm, std::uint32_t p, std::uint32_t e,
              wire::ec_ioctl_slave_sync_pdo_entry_t& r) override {
        return handle_ && entry_
                   ? entry_(handle_, pos, static_cast<std::int32_t>(sm),
                            static_cast<std::int32_t>(p), static_cast<std::int32_t>(e), &r)
                   : kNoExport;
    }
    int Domain(std::uint32_t index, wire::ec_ioctl_domain_t& d) override {
        // As with slaves, the record carries its own index before it is passed on.
        d.index = index;
        return handle_ && domain_ ? domain_(handle_, static_cast<std::int32_t>(index), &d)
                                  : kNoExport;
    }
    int DomainFmmu(std::uint32_t domain, std::uint32_t f,
                   wire::ec_ioctl_domain_fmmu_t& r) override {
        return handle_ && fmmu_ ? fmmu_(handle_, static_cast<std::int32_t>(domain),
                                        static_cast<std::int32_t>(f), &r)
                                : kNoExport;
    }

  private:
    Ioctl1 master_;
    Ioctl2 slave_;
    Ioctl3 sync_;
    Ioctl4 pdo_;
    Ioctl5 entry_;
    Ioctl2 domain_;
    Ioctl3 fmmu_;
    State state_;
    std::int32_t handle_ = 0;
};

std::string NowText() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r writes into the local struct instead of the shared buffer that localtime uses.
    localtime_r(&now, &t);
    return DateText(t);
}

}  // namespace

std::unique_ptr<MasterSource> HostMasterSource(const HostApi& api) {
    return std::make_unique<HostSource>(api);
}

void SetMasterSourceFactory(MasterSourceFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<MasterSource> OpenMasterSource(const HostApi& api) {
    // An installed factory replaces the host library entirely; an empty one restores the default.
    return Factory() ? Factory()(api) : HostMasterSource(api);
}

namespace {

// The PDO and entry names of database device `device`.
void AddProcessDataNames(diagtool::esi::EcXmlDatabase& db, int device, DeviceFacts& f) {
    // Both callbacks hold the database by reference and the device number by value, so the
    // database must outlive every DeviceFacts that carries them.
    f.pdo_name = [&db, device](std::uint32_t sync_index,
                               std::uint16_t pdo_index) -> std::optional<std::string> {
        // Details are requested on each call, before the PDO is searched for.
        db.LoadDeviceDetails(device);
        const auto* p = db.DevicePdo(device, sync_index, pdo_index);
        if (p == nullptr) return std::nullopt;
        return FixedText(p->master.name);
    };
    f.entry = [&db, device](std::uint16_t index, std::uint8_t subindex, std::uint16_t pdo_index,
                            bool load) -> std::optional<EntryFacts> {
        // Here the caller decides whether details are loaded first; without load, the search uses
        // whatever the database already holds.
        if (load) db.LoadDeviceDetails(device);
        const auto* e = db.DeviceEntry(device, index, subindex, pdo_index);
        if (e == nullptr) return std::nullopt;
        return EntryFacts{FixedText(e->master.name), FixedText(e->data_type)};
    };
}

}  // namespace

// The returned function refers to the database and must not be called after it is gone. It finds a
// device by vendor, product and revision, in that order, and yields nothing when there is no such
// device.
DeviceLookup DatabaseLookup(diagtool::esi::EcXmlDatabase& db) {
    return [&db](std::uint32_t v, std::uint32_t p, std::uint32_t r) -> std::optional<DeviceFacts> {
        const int device = db.DeviceIndex(v, p, r);
        const auto* d = db.Device(device);
        // This test must come before the facts are built, since they read through the pointer.
        if (device < 0 || !d) return std::nullopt;
        DeviceFacts f{FixedText(d->master.name),
                      FixedText(d->master.group),
                      FixedText(d->physics),
                      FixedText(d->profile),
                      d->ebus_current,
                      {},
                      DeviceIcon(db, *d),
                      {},
                      {}};
        for (int i = 0; i < 4; ++i) f.port_labels[i] = FixedText(d->port_labels[i]);
        // The name callbacks are attached last and query the database only when someone calls
        // them.
        AddProcessDataNames(db, device, f);
        return f;
    };
}

// Runs the whole report without a user interface: select the card, check the controller, read the
// bus, then print. The declaration text goes to out only after every check has passed, while
// messages go to err. Returns 0 after printing and 1 for each failure.
int RunEthercatReport(HostApi& api, const EthercatReportOptions& o, std::FILE* out,
                      std::FILE* err) {
    std::int32_t found = 0;
    api.FindPciCards(kCardIds, 2, &found);
    // The count starts at 0, so a search that leaves it untouched also ends here.
    if (found <= 0) {
        std::fprintf(err, "diagtool: no such card\n");
        return 1;
    }
    api.CardSelect(0);
    api.SelectPciCard(0);
    api.MxiOpen(0);
    // Asked before any bus work so that a stopped controller gets its own message instead of a
    // record status.
    if (!ControllerAnswers(api, 0)) {
        std::fprintf(err, "diagtool: the controller is not running\n");
        return 1;
    }
    // Declared ahead of the bus because the lookup and the callbacks it creates refer to this
    // object.
    diagtool::esi::EcXmlDatabase db;
    db.SetNotify([err](const std::string& message) { std::fprintf(err, "%s\n", message.c_str()); });
    // Without a directory the database is not opened, and ReadBus gets an empty lookup below.
    if (!o.esi_dir.empty()) db.Open(o.esi_dir);
    auto src = OpenMasterSource(api);
    Bus bus;
    // The status is only kept here and judged after the controller has been asked again, because a
    // controller that stopped midway explains a bad status better than the number does.
    const int status =
        ReadBus(*src, o.esi_dir.empty() ? DeviceLookup{} : DatabaseLookup(db), NamePrefixes{}, bus);
    // A bus read only in part is no report: nothing of it is printed.
    if (!ControllerAnswers(api, 0)) {
        std::fprintf(err, "diagtool: %s\n", kStoppedAnsweringText);
        return 1;
    }
    if (status != 0) {
        std::fprintf(err, "diagtool: the EtherCAT master's records could not be read (status %d)\n",
                     status);
        return 1;
    }
    // Unknown devices are reported but do not stop the report.
    for (const auto& id : bus.unknown_devices) {
        std::string name;
        // The first slave with the same vendor, product and revision lends its name; without a
        // match the name stays empty.
        for (const auto& s : bus.slaves)
            if (s.rec.vendor_id == id[0] && s.rec.product_code == id[1] &&
                s.rec.revision_number == id[2]) {
                name = s.name;
                break;
            }
        std::fprintf(err, "Device not found in XML Database: %s\n",
                     UnknownDeviceText(name, id).c_str());
    }
    // The hint is printed once, after the list, and only when a missing directory can be the
    // reason.
    if (o.esi_dir.empty() && !bus.unknown_devices.empty()) std::fprintf(err, "%s\n", kNoEsiDirHint);
    FmmuEmulator emu(bus);
    // A slave number of -1 selects all slaves. The rows must exist before the declarations, which
    // are built from them.
    auto rows = PdoSummary(bus, emu, -1);
    DeclText text = BuildDeclarations(bus, rows, DeclOptions{o.exclude_unconfigured, NowText()});
    std::fputs(text.memo.c_str(), out);
    std::fflush(out);
    return 0;
}

}  // namespace zmu::diag::ec
