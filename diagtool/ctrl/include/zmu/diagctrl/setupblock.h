// The 96-byte protected parameter block of an axis module (rdAsmSecureParams/wrAsmSecureParams)
// as the two set-up pages see it: the board parameters of the ZMU-7000 family (Flash-Setup) and
// the axis-module parameters of the ZMU-9000 (ASM-Setup), and the page's read-modify-write,
// which reads and writes the block with one and the same axis selector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zmu::diagctrl {

inline constexpr std::size_t kSetupBlockSize = 96;
inline constexpr std::size_t kBoardIdMax = 11;  // characters; the text ends before byte 12
using SetupBlock = std::array<std::uint8_t, kSetupBlockSize>;

enum class SetupModel { Flash, Asm, None };
// Model codes of board identification: 4, 16 and 32 Flash-Setup, 8 ASM-Setup.
SetupModel SetupModelOf(int model_code);

std::string BoardIdOf(const SetupBlock& b);
// At most 11 characters are stored; the rest of the 12-byte field is zero.
void PutBoardId(SetupBlock& b, std::string_view text);

// SSI pulses p (0 to 32) are stored as 2p + 4, anything else as 0; a clock divider 1 to 255 as
// itself, anything else as 0.
std::uint8_t EncodeSsiPulses(int pulses);
int DecodeSsiPulses(std::uint8_t stored);
std::uint8_t EncodeClockDivider(int divider);

struct FlashSetup {
    std::string board_id;
    std::int32_t revision = 0;
    std::int32_t dac_offset = 0;  // of the selected axis
};
// The DAC offsets of axes 0 to 19 fit the block (int32 at 16 + 4n); others have none.
inline constexpr int kFlashOffsetAxes = 20;
FlashSetup DecodeFlash(const SetupBlock& b, int axis_index);
// False (block unchanged) for an axis whose offset has no place in the block.
bool EncodeFlash(SetupBlock& b, const FlashSetup& s, int axis_index);

struct AsmSetup {
    std::string board_id;
    int clock_divider = 0;
    int ssi_pulses = 0;
    bool adc[4] = {false, false, false, false};
    bool nmi_latch = false;
    std::int16_t dac_offset = 0;
};
AsmSetup DecodeAsm(const SetupBlock& b, int axis_index);
void EncodeAsm(SetupBlock& b, const AsmSetup& s, int axis_index);

// What the pages need of the host library.
class SetupPort {
  public:
    virtual ~SetupPort() = default;
    virtual std::int32_t rdAsmSecureParams(std::int32_t axis, void* block) = 0;
    virtual std::int32_t wrAsmSecureParams(std::int32_t axis, const void* block) = 0;
};

// One page's block: read with the page's axis selector, changed, written with the same selector
// and read back.
class SetupSession {
  public:
    explicit SetupSession(SetupPort& port) : port_(port) {}
    void Refresh(int axis_index);
    const SetupBlock& block() const { return block_; }
    // "Program !": false when nothing was written (an axis without a place for its offset).
    bool ProgramFlash(int axis_index, const FlashSetup& s);
    void ProgramAsm(int axis_index, const AsmSetup& s);

  private:
    SetupPort& port_;
    SetupBlock block_{};
};

}  // namespace zmu::diagctrl
