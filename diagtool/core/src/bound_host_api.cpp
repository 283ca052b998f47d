// HostApi over the library bound by name: each entry resolved once at the bind, called through
// its C signature; an entry that is missing answers as a board that is not there.
#include <cstring>

#include "zmu/diag/host_api.h"
#include "zmu/gui/module.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/axisrecord.h"

namespace zmu::diag {
namespace {

using I32 = std::int32_t;

// A null module_ is a valid state, left by a failed load: symbol and fn then answer null, and each
// entry falls back to its own answer for a missing export. Entries therefore go through fn or call
// and do not touch module_ directly.
class BoundHostApi : public HostApi {
  public:
    explicit BoundHostApi(std::unique_ptr<gui::Module> module) : module_(std::move(module)) {}

    std::string library_path() const override { return module_ ? module_->path() : std::string(); }
    void* symbol(const char* name) const override {
        return module_ ? module_->symbol(name) : nullptr;
    }

    I32 FindPciCards(const std::uint32_t* ids, I32 count, I32* found) override {
        // Cleared before the lookup, so a caller that tests only the count sees no cards when the
        // export is missing.
        if (found) *found = 0;
        auto f = fn<I32 (*)(const std::uint32_t*, I32, I32*)>("zr_FindPciCards");
        return f ? f(ids, count, found) : 0;
    }
    I32 CardSelect(I32 index) override { return call<I32>("CardSelect", -1, index); }
    I32 SelectPciCard(I32 card) override { return call<I32>("zr_SelectPciCard", -1, card); }
    I32 MxiOpen(I32 card) override { return call<I32>("zrMXI_Open", -1, card); }
    I32 zmuinit2(OsInfo* info) override {
        // The cast decides the C signature: call deduces its parameter types from the arguments,
        // so the library function is called as one taking void*.
        return call<I32>("zmuinit2", -1, static_cast<void*>(info));
    }
    void ZmuClose() override {
        if (auto f = fn<void (*)()>("ZmuClose")) f();
    }
    I32 GetPciBridgeType(I32 card) override { return call<I32>("zr_GetPciBridgeType", 0, card); }
    I32 GetRegBank16m(I32 card) override { return call<I32>("zr_GetRegBank16m", 0, card); }
    void GetBusData(I32 card, PciBusData* data) override {
        // Without the export the caller gets an all-zero block instead of whatever its memory
        // held; data must not be null.
        std::memset(data, 0, sizeof *data);
        if (auto f = fn<void (*)(I32, PciBusData*)>("zr_GetBusDataSelectedCard")) f(card, data);
    }
    std::string GetBusDataText(I32 card) override {
        auto f = fn<void (*)(I32, char*)>("zr_GetBusDataSelectedCardText");
        if (!f) return {};
        // One byte more than the 4096 the text may fill, so a terminator remains even after a full
        // buffer; the resize then cuts the string to its real length.
        std::string text(4096 + 1, '\0');
        f(card, text.data());
        text.resize(::strnlen(text.data(), 4096));
        return text;
    }
    void* MapWindow(I32 card, I32 device) override {
        void* address = nullptr;
        auto f = fn<I32 (*)(I32, I32, void**)>("zr_MapPhysMem");
        // Zero means success. On any other status the address is dropped, even if the library has
        // set it.
        if (!f || f(card, device, &address) != 0) return nullptr;
        return address;
    }
    // MapWindow serves only as the test that the window can be reached; its address is not used.
    // The read itself finds the card again through its bus data.
    std::uint16_t KitRead16(I32 card, I32 device, std::uint32_t offset) override {
        // A mapped window gives a host address, an I/O window its port base: the kit reads both.
        if (MapWindow(card, device) == nullptr) return 0;
        PciBusData bus{};
        GetBusData(card, &bus);
        return ReadCardWord16(bus, device, offset);
    }
    void* MailboxBase(I32 card) override {
        void* mailbox = nullptr;
        auto f = fn<void* (*)(I32, void**)>("zrMXI_GetpMxiDev");
        // The result is the function's return value; the pointer handed in only satisfies the
        // signature and is ignored.
        return f ? f(card, &mailbox) : nullptr;
    }
    I32* CiArea(I32 card) override {
        I32* ci = nullptr;
        auto f = fn<I32* (*)(I32, I32**)>("zrMXI_GetpCI");
        return f ? f(card, &ci) : nullptr;
    }
    I32 CheckZrMosRunning(I32 card, double seconds) override {
        auto f = fn<I32 (*)(I32, double)>("zrMXI_CheckZrMosRunning");
        return f ? f(card, seconds) : 0;
    }
    I32 chkIbsOption() override { return call<I32>("chkIbsOption", 0); }
    I32 ec_chk_option() override { return call<I32>("ec_chk_option", 0); }
    // The axis number goes in through the record and the interface status comes back in it. A
    // missing export gives -1 with *ifs set to 0, so a caller has to look at the status before it
    // trusts a 0 in *ifs.
    I32 rdifs(I32 axis, I32* ifs) override {
        wire::AxisRecord r{};
        r.an = axis;
        auto f = fn<I32 (*)(wire::AxisRecord*)>("rdifs");
        const I32 status = f ? f(&r) : -1;
        *ifs = f ? r.ifs : 0;
        return status;
    }
    I32 MonitorReadData(I32 card, void* buffer) override {
        auto f = fn<I32 (*)(I32, void*)>("zrMXI_MonitorReadData");
        return f ? f(card, buffer) : 0;
    }
    void MonitorWriteData(I32 card, const void* data, I32 count) override {
        if (auto f = fn<void (*)(I32, const void*, I32)>("zrMXI_MonitorWriteData"))
            f(card, data, count);
    }

  private:
    // Fn is the whole pointer type and nothing checks it against the library: a wrong signature
    // compiles and fails only when called.
    template <class Fn>
    Fn fn(const char* name) const {
        return module_ ? module_->entry<Fn>(name) : nullptr;
    }
    // The argument types become the C signature: an I32 index gives I32 (*)(I32). Passing a value
    // of another type changes the call, so cast at the call site where the library expects
    // something else.
    template <class R, class... A>
    R call(const char* name, R missing, A... args) const {
        auto f = fn<R (*)(A...)>(name);
        return f ? f(args...) : missing;
    }

    std::unique_ptr<gui::Module> module_;
};

}  // namespace

std::uint16_t ReadCardWord16(const PciBusData& bus, std::int32_t device, std::uint32_t offset) {
    // Numbers the slots through all buses, 32 to a bus: bus 1, slot 3 gives 35. The function
    // number plays no part.
    const unsigned number = static_cast<unsigned>(bus.bus) * 32u + static_cast<unsigned>(bus.slot);
    const rtkit::PciBus pci(number, 1);
    std::error_code ec;
    const auto card = pci.open(rtkit::PciBus::location_of(number), &ec);
    if (!card) return 0;
    switch (device) {
        case 0:
            return card->ram_bus().read16(offset);
        case 1:
            return card->registers().read16(offset);
        case kRegisterWindow:
            return card->io_ports().read16(offset);
        // Other windows have no read here: device 13, the board-control window, ends up with 0.
        default:
            return 0;
    }
}

std::unique_ptr<HostApi> LoadHostApi(gui::ModuleLoader& loader, std::string* error) {
    std::string why;
    auto module = loader.load(gui::BoundFileName("ZMUT5.DLL", false), &why);
    // Written on success too, so the message of an earlier failed load does not linger.
    if (error) *error = module ? std::string() : why;
    return std::make_unique<BoundHostApi>(std::move(module));
}

std::string LibraryMissingText(const std::string& loader_error) {
    return "The host library ZMUT5.DLL could not be loaded: no board functions.\n" + loader_error;
}

}  // namespace zmu::diag
