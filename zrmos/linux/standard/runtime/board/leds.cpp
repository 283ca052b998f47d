#include "board/leds.h"

#include "board/boarddev.h"
#include "board/timers.h"

namespace zmu::runtime {

namespace {

// The LED port of the CPLD: bit 0 green, bit 1 yellow, bit 2 red; a set bit is a dark LED.
constexpr std::uint32_t kLedPort = 0x1000;
constexpr std::uint8_t kLedGreen = 0x01;
constexpr std::uint8_t kLedYellow = 0x02;
constexpr std::uint8_t kLedRed = 0x04;

// The processor's PIO flag words: +0x10 shows the line to the host in bit 2 (cleared to drop
// it), +0x14 is the doorbell flag word (4 written raises the line).
constexpr std::uint32_t kPioLineWord = 0x10;
constexpr std::uint32_t kPioDoorbellWord = 0x14;
constexpr std::uint32_t kHostLineBit = 0x4;

void WrLed(std::uint8_t bit, std::int32_t v) {
    if (!EpmChip) return;
    if (v == 1) {
        EpmChip.set8(kLedPort, bit);
    } else {
        EpmChip.clear8(kLedPort, bit);
    }
}

std::int32_t RdLed(std::uint8_t bit) {
    if (!EpmChip) return 0;
    return (EpmChip.read8(kLedPort) & bit) != 0 ? 1 : 0;
}

}  // namespace

void MFWrLedGn(std::int32_t v) {
    WrLed(kLedGreen, v);
}
void MFWrLedYl(std::int32_t v) {
    WrLed(kLedYellow, v);
}
void MFWrLedRd(std::int32_t v) {
    WrLed(kLedRed, v);
}
std::int32_t MFRdLedGn() {
    return RdLed(kLedGreen);
}
std::int32_t MFRdLedYl() {
    return RdLed(kLedYellow);
}
std::int32_t MFRdLedRd() {
    return RdLed(kLedRed);
}

void MFWrIrqPc(std::int32_t v) {
    const zmu::board::RegWindow pio = Tx49PioFlags();
    if (!pio) return;
    if (v == 1) {
        pio.write32(kPioLineWord, pio.read32(kPioLineWord) & ~kHostLineBit);
    } else {
        pio.write32(kPioDoorbellWord, kHostLineBit);
    }
}

std::int32_t MFRdIrqPc() {
    const zmu::board::RegWindow pio = Tx49PioFlags();
    if (!pio) return 1;
    return (pio.read32(kPioLineWord) & kHostLineBit) == 0 ? 1 : 0;
}

void LedsOff() {
    WrLed(kLedRed, 1);
    WrLed(kLedYellow, 1);
    WrLed(kLedGreen, 1);
    MFWrIrqPc(1);
}

}  // namespace zmu::runtime
