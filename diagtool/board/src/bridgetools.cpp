/*
 * Programs the board's bridge registers from fixed tables and clocks configuration bytes out
 * through a FlexPort. A tool name or setting becomes offset and value pairs, which ApplyWrites
 * stores in the mapped bridge window in list order. BootFlex writes one register of the same
 * window, picks the bytes by model, and lets SendFlexBytes reset, check readiness and pass each
 * byte to ClockByte.
 */
#include "zmu/diag/bridgetools.h"

#include <algorithm>

#include "zmu/diag/memview.h"

namespace zmu::diag {

namespace {

constexpr std::uint32_t kDramRegisters[] = {1100, 1104, 1108, 1112};
constexpr std::uint32_t kFpgaBootRegister = 1124;
constexpr std::uint32_t kFpgaBootValue = 0x385719A2;
constexpr std::size_t kDataClock = 0, kReady = 16;
constexpr std::uint8_t kData = 1, kClock = 2, kReadyBit = 1;
constexpr std::uint8_t kFpgaEnableBit = 0x20;

// The configuration bytes by model code; the flag clears the FPGA window's enable bit after.
struct FlexModel {
    int model;
    std::vector<std::uint8_t> bytes;
    bool clear_enable;
};
const std::vector<FlexModel>& FlexModels() {
    static const std::vector<FlexModel> rows = {
        {4, {0x00}, false},
        {8, {0x00}, true},
    };
    return rows;
}

// Clocks out one byte, least significant bit first: clock low, data bit, clock high. `line` is
// the port's data and clock state, kept between bytes.
void ClockByte(FlexPort& port, std::uint8_t byte, std::uint8_t& line) {
    // Three port writes per bit, so that data changes only while the clock is low. For 0x05 with
    // `line` 0 the port gets 0, 1, 3, then 1, 0, 2, then 0, 1, 3.
    for (int bit = 0; bit < 8; ++bit) {
        line = static_cast<std::uint8_t>(line & ~kClock);
        port.Write(kDataClock, line);
        line = static_cast<std::uint8_t>((line & ~kData) | ((byte >> bit) & 1 ? kData : 0));
        port.Write(kDataClock, line);
        line = static_cast<std::uint8_t>(line | kClock);
        port.Write(kDataClock, line);
    }
}

}  // namespace

const std::vector<BridgeTool>& BridgeTools() {
    static const std::vector<BridgeTool> rows = {
        {"InitGt64xxxx", "InitGt64xxxx", {{3132, 15}}},
        {"ClearInterrupts", "ClearInterrupts", {{3100, 0}, {3096, 0xFE3FFFFF}}},
        {"BootDeviceSpeedUp", "BootDeviceSpeedUp", {{1132, 0x000FFDDB}}},
        {"BootDeviceLowSpeed", "BootDeviceLowSpeed", {{1132, 0x144FFFFF}}},
        {"ChangeDramPars", "ChangeDramPars", {{1100, 0x8861}}, true},
    };
    return rows;
}

void ApplyWrites(std::span<std::uint8_t> bridge, const std::vector<RegisterWrite>& writes) {
    for (const RegisterWrite& w : writes) SetWindowWord(bridge, w.offset, w.value);
}

bool ApplyBridgeTool(std::string_view name, std::span<std::uint8_t> bridge, bool ram_mapped) {
    const auto& tools = BridgeTools();
    const auto it = std::find_if(tools.begin(), tools.end(),
                                 [&](const BridgeTool& t) { return name == t.name; });
    // ChangeDramPars is the one row that also needs the RAM mapped; a refusal comes before the
    // first write.
    if (it == tools.end() || bridge.empty() || (it->needs_ram && !ram_mapped)) return false;
    ApplyWrites(bridge, it->writes);
    return true;
}

std::vector<RegisterWrite> DramSetting(int value) {
    // Only 4 selects 0x8041; every other value, 0 and negatives included, gives 0x8861.
    const std::uint32_t word = value == 4 ? 0x8041 : 0x8861;
    std::vector<RegisterWrite> out;
    for (std::uint32_t r : kDramRegisters) out.push_back({r, word});
    return out;
}

std::vector<RegisterWrite> BootDeviceWrites(bool disable) {
    if (disable) return {{56, 8}, {64, 15}};
    return {{56, 248}, {64, 127}};
}

std::uint8_t MappedFlexPort::Read(std::size_t offset) {
    // SendFlexBytes takes this 0 as not ready, so a window of 16 bytes or fewer stops the transfer
    // before its first byte.
    if (offset >= window_.size()) return 0;
    return *static_cast<volatile std::uint8_t*>(window_.data() + offset);
}

void MappedFlexPort::Write(std::size_t offset, std::uint8_t value) {
    if (offset < window_.size())
        *static_cast<volatile std::uint8_t*>(window_.data() + offset) = value;
}

bool SendFlexBytes(FlexPort& port, std::span<const std::uint8_t> bytes,
                   const std::function<void()>& flex_reset) {
    if (flex_reset) flex_reset();
    std::uint8_t line = 0;
    for (std::uint8_t b : bytes) {
        // Sampled once per byte without waiting; on false the earlier bytes have already gone out.
        if ((port.Read(kReady) & kReadyBit) == 0) return false;
        ClockByte(port, b, line);
    }
    // Sixteen more clocks with data low follow the last byte, without a readiness check, before
    // both lines go low.
    ClockByte(port, 0, line);
    ClockByte(port, 0, line);
    port.Write(kDataClock, 0);
    return true;
}

FlexBoot BootFlex(std::span<std::uint8_t> bridge, FlexPort* control, std::span<std::uint8_t> fpga,
                  int model, const std::function<void()>& flex_reset) {
    if (bridge.empty()) return FlexBoot::not_mapped;
    // Comes before the model lookup, so the register is changed even when the result is
    // unknown_model, or not_mapped for want of the control port or FPGA window.
    SetWindowWord(bridge, kFpgaBootRegister, kFpgaBootValue);
    const auto& models = FlexModels();
    const auto it = std::find_if(models.begin(), models.end(),
                                 [&](const FlexModel& m) { return m.model == model; });
    if (it == models.end()) return FlexBoot::unknown_model;
    if (control == nullptr || fpga.empty()) return FlexBoot::not_mapped;
    if (!SendFlexBytes(*control, it->bytes, flex_reset)) return FlexBoot::not_ready;
    // Reached only after a complete transfer; 0xFF becomes 0xDF, the other bits stay.
    if (it->clear_enable) fpga[0] = static_cast<std::uint8_t>(fpga[0] & ~kFpgaEnableBit);
    return FlexBoot::booted;
}

}  // namespace zmu::diag
