// A host library for tests: cards, bridge, bank, running state, windows and options as the test
// sets them; every call is counted by name.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zmu/diag/host_api.h"

namespace zmu::diag::testing {

// Tests set the public fields directly and the overrides answer from them, so a change takes
// effect on the next call. The defaults describe one running card with bridge type 2 and register
// bank 2.
class FakeHostApi : public HostApi {
  public:
    int cards = 1;
    int bridge_type = 2;
    int bank = 2;
    bool running = true;
    int ibs_option = 0;
    int ec_option = 0;
    // A busy controller: this many short running checks (below 1 s) and option probes miss
    // (answer 0) before the controller answers again; every running check's wait in order.
    int running_misses = 0;
    // Counted down only while ec_option is not 0, since a missing option answers 0 anyway.
    int ec_option_misses = 0;
    // Filled by CheckZrMosRunning, misses included, so a test can see whether a long wait followed
    // a short one.
    std::vector<double> running_waits;
    int axes = 0;
    std::map<int, std::int32_t> ifs;  // axis -> interface status
    PciBusData bus{};
    std::string bus_text = "bus data text";
    // The 64 bytes match the limit in KitRead16.
    std::vector<std::uint8_t> register_window = std::vector<std::uint8_t>(64, 0);
    std::vector<std::uint8_t> board_control_window = std::vector<std::uint8_t>(4096, 0);
    std::map<int, std::vector<std::uint8_t>> windows;  // further windows by device number
    std::map<std::string, void*> symbols;              // exports the tests provide
    bool windows_mapped = true;
    std::vector<std::uint8_t> mailbox = std::vector<std::uint8_t>(1u << 18, 0);
    std::array<std::int32_t, 1000> ci{};
    std::map<std::string, int> calls;
    std::vector<std::string> console_written;

    // Offset 10 has to agree with kRevisionOffset, where IdentifyBoard reads. KitRead16 copies the
    // bytes back the same way, so the word returns unchanged on either byte order.
    void set_revision(std::uint16_t word) { std::memcpy(register_window.data() + 10, &word, 2); }

    std::string library_path() const override { return "fake"; }
    void* symbol(const char* name) const override {
        const auto it = symbols.find(name);
        return it != symbols.end() ? it->second : nullptr;
    }
    std::int32_t FindPciCards(const std::uint32_t*, std::int32_t, std::int32_t* found) override {
        ++calls["zr_FindPciCards"];
        if (found) *found = cards;
        return cards;
    }
    // The comma expression counts the call and then yields 1; the overrides below use the same
    // form for their results.
    std::int32_t CardSelect(std::int32_t) override { return ++calls["CardSelect"], 1; }
    std::int32_t SelectPciCard(std::int32_t) override { return ++calls["zr_SelectPciCard"], 0; }
    std::int32_t MxiOpen(std::int32_t) override { return ++calls["zrMXI_Open"], 0; }
    // info is filled even when the controller is stopped, so the axis count is there while the
    // result is 32.
    std::int32_t zmuinit2(OsInfo* info) override {
        ++calls["zmuinit2"];
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->osid, "OS ZMU-7100 V2.60");
        info->count = axes;
        return running ? 0 : 32;  // a controller that does not run: "not loaded or stopped"
    }
    void ZmuClose() override { ++calls["ZmuClose"]; }
    std::int32_t GetPciBridgeType(std::int32_t) override { return bridge_type; }
    std::int32_t GetRegBank16m(std::int32_t) override { return ++calls["zr_GetRegBank16m"], bank; }
    void GetBusData(std::int32_t, PciBusData* data) override { *data = bus; }
    std::string GetBusDataText(std::int32_t) override { return bus_text; }
    // The two fixed windows are tested first, so an entry in windows under their numbers has no
    // effect. The pointer leads into a vector and is lost if a test resizes it.
    void* MapWindow(std::int32_t, std::int32_t device) override {
        if (!windows_mapped) return nullptr;
        if (device == kRegisterWindow) return register_window.data();
        if (device == kBoardControlWindow) return board_control_window.data();
        const auto it = windows.find(device);
        return it != windows.end() ? it->second.data() : nullptr;
    }
    std::uint16_t KitRead16(std::int32_t, std::int32_t device, std::uint32_t offset) override {
        const auto* window = static_cast<const std::uint8_t*>(MapWindow(0, device));
        // The limit is 64 bytes for every device, so 62 is the last offset that yields data, even
        // in the 4096-byte board-control window. A window added by a test must be long enough for
        // the offsets read.
        if (!window || offset + 2 > 64) return 0;
        std::uint16_t word = 0;
        std::memcpy(&word, window + offset, 2);
        return word;
    }
    void* MailboxBase(std::int32_t) override { return windows_mapped ? mailbox.data() : nullptr; }
    std::int32_t* CiArea(std::int32_t) override { return windows_mapped ? ci.data() : nullptr; }
    std::int32_t CheckZrMosRunning(std::int32_t, double seconds) override {
        ++calls["zrMXI_CheckZrMosRunning"];
        running_waits.push_back(seconds);
        // Only waits below 1 s use up a miss. With running_misses at 2, two short checks answer 0
        // and the third 1, while a long check answers 1 at once and leaves the counter alone.
        if (running && seconds < 1.0 && running_misses > 0) return --running_misses, 0;
        return running ? 1 : 0;
    }
    std::int32_t chkIbsOption() override { return ibs_option; }
    std::int32_t ec_chk_option() override {
        if (ec_option != 0 && ec_option_misses > 0) return --ec_option_misses, 0;
        return ec_option;
    }
    std::int32_t rdifs(std::int32_t axis, std::int32_t* value) override {
        *value = ifs.count(axis) ? ifs[axis] : 0;
        return 0;
    }
    // What the board's console sends next: taken whole by the next read (at most 10240 bytes).
    std::string console_out;
    // The buffer must have room for 10240 bytes. Longer output stays queued: 12000 bytes arrive as
    // 10240 and then 1760.
    std::int32_t MonitorReadData(std::int32_t, void* buffer) override {
        const std::size_t n = std::min<std::size_t>(console_out.size(), 10240);
        std::memcpy(buffer, console_out.data(), n);
        console_out.erase(0, n);
        return static_cast<std::int32_t>(n);
    }
    void MonitorWriteData(std::int32_t, const void* data, std::int32_t count) override {
        // Each write becomes its own entry, and the explicit count keeps zero bytes in the data.
        console_written.emplace_back(static_cast<const char*>(data),
                                     static_cast<std::size_t>(count));
    }
};

}  // namespace zmu::diag::testing
