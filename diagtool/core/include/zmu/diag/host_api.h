// The host library as diagtool sees it: one interface over the PCI library `libzmut5.so`, bound
// by name at run time (`LoadHostApi`), and replaced by fakes in tests.
//
// Every entry answers what the library answers. An entry the bound library lacks, or every entry
// when no library could be loaded, answers as a board that is not there: no cards, nothing
// mapped, not running, -1 for commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zmu/wire/tosinfos.h"

namespace zmu::gui {
class ModuleLoader;
}

namespace zmu::diag {

// A card's PCI configuration header and position, as the library fills it.
struct PciBusData {
    std::uint8_t config[256];
    std::int32_t bus, slot, function, interrupt_line;
};
static_assert(sizeof(PciBusData) == 272);
static_assert(offsetof(PciBusData, bus) == 256);
static_assert(offsetof(PciBusData, slot) == 260);
static_assert(offsetof(PciBusData, function) == 264);
static_assert(offsetof(PciBusData, interrupt_line) == 268);

// The OS information block of the session start.
using OsInfo = wire::tosinfos;

// The two PCI identification words of the controller cards.
inline constexpr std::uint32_t kCardIds[2] = {0x461111ABu, 0x0180102Fu};

// Card windows by their device number.
inline constexpr int kRegisterWindow = 3;
inline constexpr int kBoardControlWindow = 13;

class HostApi {
  public:
    virtual ~HostApi() = default;

    // The library file that was loaded; empty when none.
    virtual std::string library_path() const = 0;
    // The address of an export of the bound library by name; null when there is none. Pages use
    // it (through `Export`) for the exports this interface does not name.
    virtual void* symbol(const char* name) const = 0;

    virtual std::int32_t FindPciCards(const std::uint32_t* ids, std::int32_t count,
                                      std::int32_t* found) = 0;
    virtual std::int32_t CardSelect(std::int32_t index) = 0;
    virtual std::int32_t SelectPciCard(std::int32_t card) = 0;
    virtual std::int32_t MxiOpen(std::int32_t card) = 0;
    virtual std::int32_t zmuinit2(OsInfo* info) = 0;
    virtual void ZmuClose() = 0;

    virtual std::int32_t GetPciBridgeType(std::int32_t card) = 0;
    virtual std::int32_t GetRegBank16m(std::int32_t card) = 0;
    virtual void GetBusData(std::int32_t card, PciBusData* data) = 0;
    // The formatted configuration text (at most 4096 bytes); empty without a library.
    virtual std::string GetBusDataText(std::int32_t card) = 0;
    // The host address of a card window (`zr_MapPhysMem`); null when it cannot be mapped.
    virtual void* MapWindow(std::int32_t card, std::int32_t device) = 0;
    // The real-time kit's 16-bit read at `offset` of a card window (memory or I/O ports), as
    // the identification reads its registers; 0 when the window cannot be mapped.
    virtual std::uint16_t KitRead16(std::int32_t card, std::int32_t device,
                                    std::uint32_t offset) = 0;
    virtual void* MailboxBase(std::int32_t card) = 0;     // zrMXI_GetpMxiDev
    virtual std::int32_t* CiArea(std::int32_t card) = 0;  // zrMXI_GetpCI

    virtual std::int32_t CheckZrMosRunning(std::int32_t card, double seconds) = 0;
    virtual std::int32_t chkIbsOption() = 0;
    virtual std::int32_t ec_chk_option() = 0;
    // The axis record's interface status (`rdifs`): 0 or the failed wait's status.
    virtual std::int32_t rdifs(std::int32_t axis, std::int32_t* ifs) = 0;

    // The controller's console (buffer of 10240 bytes).
    virtual std::int32_t MonitorReadData(std::int32_t card, void* buffer) = 0;
    virtual void MonitorWriteData(std::int32_t card, const void* data, std::int32_t count) = 0;
};

// An export by name with its C signature, or null: `Export<int32_t (*)(int32_t)>(api, "zr_Name")`.
template <class Fn>
Fn Export(const HostApi& api, const char* name) {
    return reinterpret_cast<Fn>(api.symbol(name));
}

// Binds "ZMUT5.DLL" (or what `ZMUDLLNAME` names) through `loader`. Never null: without the
// library the result answers as a board that is not there and `error` holds the loader's message.
std::unique_ptr<HostApi> LoadHostApi(gui::ModuleLoader& loader, std::string* error);

// A 16-bit read of a virtual card's window by the kit, the card located by its bus data (device
// 0 the RAM window, 1 the processor registers, 3 the I/O ports); 0 when it cannot be opened.
std::uint16_t ReadCardWord16(const PciBusData& bus, std::int32_t device, std::uint32_t offset);

// The text of the one box shown when the library cannot be loaded.
std::string LibraryMissingText(const std::string& loader_error);

}  // namespace zmu::diag
