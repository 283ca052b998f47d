/*
 * Translates between a raw block of setup bytes and two typed layouts, and programs such a block
 * through a port. Both layouts keep the board text at the start but use the bytes from 12 on
 * differently, so SetupModelOf has to decide which pair of Decode and Encode functions applies.
 * SetupSession reads the block, changes the edited fields, writes it and reads it back, so fields
 * that are not edited keep their contents.
 */
#include "zmu/diagctrl/setupblock.h"

#include <cstring>

namespace zmu::diagctrl {

namespace {

constexpr std::size_t kBoardIdField = 12;
constexpr std::size_t kRevisionAt = 12;
// One 32-bit value per axis starts here, so axis index 2 is found at 16 + 4 * 2 = 24.
constexpr std::size_t kFlashOffsetsAt = 16;
constexpr std::size_t kEvenFlagsAt = 12, kOddFlagsAt = 14;
constexpr std::size_t kClockDividerAt = 16, kSsiPulsesAt = 17;
constexpr std::size_t kEvenOffsetAt = 20, kOddOffsetAt = 22;
constexpr std::uint8_t kNmiBit = 0x80;
constexpr std::uint8_t kFlagBits = 0x8F;  // A/D channels 0 to 3 and the NMI latch
constexpr int kMaxSsiPulses = 32;
constexpr int kMaxStoredPulses = 68;

template <class T>
T Load(const SetupBlock& b, std::size_t at) {
    T v;
    // memcpy avoids an unaligned access through a cast pointer. Nothing checks the range, so `at`
    // plus the size must stay inside the block.
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <class T>
void Store(SetupBlock& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

}  // namespace

SetupModel SetupModelOf(int model_code) {
    switch (model_code) {
        case 4:
        case 16:
        case 32:
            return SetupModel::Flash;
        case 8:
            return SetupModel::Asm;
        default:
            return SetupModel::None;
    }
}

std::string BoardIdOf(const SetupBlock& b) {
    const char* text = reinterpret_cast<const char*>(b.data());
    // The length limit covers a field that is filled completely and has no NUL.
    return std::string(text, strnlen(text, kBoardIdMax));
}

void PutBoardId(SetupBlock& b, std::string_view text) {
    // Clearing the field first keeps the tail of a longer old text from showing behind a shorter
    // new one.
    std::memset(b.data(), 0, kBoardIdField);
    std::memcpy(b.data(), text.data(), std::min(text.size(), kBoardIdMax));
}

std::uint8_t EncodeSsiPulses(int pulses) {
    // 12 pulses are stored as 28, and the largest count, 32, as 68, the upper limit that
    // DecodeSsiPulses accepts.
    return pulses >= 0 && pulses <= kMaxSsiPulses ? static_cast<std::uint8_t>(2 * pulses + 4) : 0;
}

int DecodeSsiPulses(std::uint8_t stored) {
    // Bytes from 0x80 up turn negative here and give 0, as do those above 68.
    const auto s = static_cast<std::int8_t>(stored);
    return s >= 0 && s <= kMaxStoredPulses ? s / 2 - 2 : 0;
}

std::uint8_t EncodeClockDivider(int divider) {
    // Without the range check a divider of 300 would be cut to 44.
    return divider >= 1 && divider <= 255 ? static_cast<std::uint8_t>(divider) : 0;
}

FlashSetup DecodeFlash(const SetupBlock& b, int axis_index) {
    FlashSetup s;
    s.board_id = BoardIdOf(b);
    s.revision = Load<std::int32_t>(b, kRevisionAt);
    if (axis_index >= 0 && axis_index < kFlashOffsetAxes)
        s.dac_offset =
            Load<std::int32_t>(b, kFlashOffsetsAt + 4 * static_cast<std::size_t>(axis_index));
    return s;
}

bool EncodeFlash(SetupBlock& b, const FlashSetup& s, int axis_index) {
    // Tested before the first store, so a refused axis leaves the block unchanged.
    if (axis_index < 0 || axis_index >= kFlashOffsetAxes) return false;
    PutBoardId(b, s.board_id);
    Store(b, kRevisionAt, s.revision);
    Store(b, kFlashOffsetsAt + 4 * static_cast<std::size_t>(axis_index), s.dac_offset);
    return true;
}

AsmSetup DecodeAsm(const SetupBlock& b, int axis_index) {
    AsmSetup s;
    // A block serves an even and an odd axis: each has its own flags and offset, while the board
    // text, clock divider and pulse count are shared.
    const bool odd = axis_index % 2 != 0;
    s.board_id = BoardIdOf(b);
    s.clock_divider = b[kClockDividerAt];
    s.ssi_pulses = DecodeSsiPulses(b[kSsiPulsesAt]);
    const std::uint8_t flags = b[odd ? kOddFlagsAt : kEvenFlagsAt];
    for (int c = 0; c < 4; ++c) s.adc[c] = (flags & (1u << c)) != 0;
    s.nmi_latch = (flags & kNmiBit) != 0;
    s.dac_offset = Load<std::int16_t>(b, odd ? kOddOffsetAt : kEvenOffsetAt);
    return s;
}

void EncodeAsm(SetupBlock& b, const AsmSetup& s, int axis_index) {
    const bool odd = axis_index % 2 != 0;
    b[kClockDividerAt] = EncodeClockDivider(s.clock_divider);
    b[kSsiPulsesAt] = EncodeSsiPulses(s.ssi_pulses);
    b[18] = 0;
    b[19] = 0;
    PutBoardId(b, s.board_id);
    // Bits 4 to 6 are kept. From 0x75 the mask leaves 0x70; channel 1 and the latch then make it
    // 0xF2.
    std::uint8_t flags =
        b[odd ? kOddFlagsAt : kEvenFlagsAt] & static_cast<std::uint8_t>(~kFlagBits);
    for (int c = 0; c < 4; ++c)
        if (s.adc[c]) flags |= static_cast<std::uint8_t>(1u << c);
    if (s.nmi_latch) flags |= kNmiBit;
    b[odd ? kOddFlagsAt : kEvenFlagsAt] = flags;
    Store(b, odd ? kOddOffsetAt : kEvenOffsetAt, s.dac_offset);
}

void SetupSession::Refresh(int axis_index) {
    // Zeros replace the previous axis's data, so a read that fills nothing cannot show old values.
    block_.fill(0);
    port_.rdAsmSecureParams(axis_index, block_.data());
}

bool SetupSession::ProgramFlash(int axis_index, const FlashSetup& s) {
    Refresh(axis_index);
    // On false nothing is sent, and the block holds what was just read.
    if (!EncodeFlash(block_, s, axis_index)) return false;
    port_.wrAsmSecureParams(axis_index, block_.data());
    Refresh(axis_index);
    return true;
}

void SetupSession::ProgramAsm(int axis_index, const AsmSetup& s) {
    Refresh(axis_index);
    EncodeAsm(block_, s, axis_index);
    port_.wrAsmSecureParams(axis_index, block_.data());
    Refresh(axis_index);
}

}  // namespace zmu::diagctrl
