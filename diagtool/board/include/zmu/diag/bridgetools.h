// The bridge tools of a GT64xxx board (bridge type 1): the register buttons of the Tools page's
// "GT64xxx" group, the DRAM setting, the boot-device switch of the PMON download and the FPGA
// boot through the board-control port. All work on mapped windows; nothing here needs Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace zmu::diag {

inline constexpr int kBridgeWindow = 9;
inline constexpr int kFpgaWindow = 14;

// One register write of the bridge (byte offset in window 9, 32-bit little-endian).
struct RegisterWrite {
    std::uint32_t offset;
    std::uint32_t value;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// A button of the "GT64xxx" group: its objectName, caption and the writes it makes.
struct BridgeTool {
    const char* name;
    const char* text;
    std::vector<RegisterWrite> writes;
    bool needs_ram = false;  // only with the RAM window mapped as well
};
const std::vector<BridgeTool>& BridgeTools();

// Applies the writes of the tool `name` to the bridge window; false when the tool is unknown, the
// window is not mapped or a window the tool needs is missing.
bool ApplyBridgeTool(std::string_view name, std::span<std::uint8_t> bridge, bool ram_mapped);

// The DRAM setting (value 4: 0x8041, else 0x8861 into the four DRAM parameter registers).
std::vector<RegisterWrite> DramSetting(int value);
// The boot device of the PMON download: disabled (8 and 15) or enabled (248 and 127).
std::vector<RegisterWrite> BootDeviceWrites(bool disable);
void ApplyWrites(std::span<std::uint8_t> bridge, const std::vector<RegisterWrite>& writes);

// ---- FPGA boot ---------------------------------------------------------------------------------

// The board-control port the FPGA is configured through: byte 0 bit 0 data, bit 1 clock; byte 16
// bit 0 ready. Reads and writes are the board's bus cycles (volatile on a mapped window).
class FlexPort {
  public:
    virtual ~FlexPort() = default;
    virtual std::uint8_t Read(std::size_t offset) = 0;
    virtual void Write(std::size_t offset, std::uint8_t value) = 0;
};

// A port over a mapped window.
class MappedFlexPort : public FlexPort {
  public:
    explicit MappedFlexPort(std::span<std::uint8_t> window) : window_(window) {}
    std::uint8_t Read(std::size_t offset) override;
    void Write(std::size_t offset, std::uint8_t value) override;

  private:
    std::span<std::uint8_t> window_;
};

// Sends configuration bytes: the FPGA reset first; for each byte the ready bit must be set
// (false, nothing more sent, when it is not), then its 8 bits least significant first (clock
// low, data bit, clock high); then two zero bytes; then clock and data low.
bool SendFlexBytes(FlexPort& port, std::span<const std::uint8_t> bytes,
                   const std::function<void()>& flex_reset);

enum class FlexBoot { booted, not_ready, unknown_model, not_mapped };

// "Boot Flex": register 1124 = 0x385719A2, then by model code: 4 sends {0}, 8 sends {0} and
// clears bit 5 of the FPGA window's first byte; another model only writes the register.
FlexBoot BootFlex(std::span<std::uint8_t> bridge, FlexPort* control, std::span<std::uint8_t> fpga,
                  int model, const std::function<void()>& flex_reset);

}  // namespace zmu::diag
