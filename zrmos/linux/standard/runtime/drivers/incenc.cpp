// The incremental encoder channels of the FPGA and the position sources that read a number
// instead of a channel: the analog input, and the integer (CI) and floating-point (CD) positions
// the host writes into the mailbox.
//
// Channel registers (16-bit): +0 status (bit 0 event, bit 1 index latched, bit 3 latch input
// latched, bit 4 encoder error; writing 0 clears it), +2 counter (write: control bits 0-1 of
// the low byte, whose other bits are kept),
// +4 counter at the index (writing 0 re-arms), +6 counter at the latch input (writing 0
// re-arms). Only a physical axis's registers are touched; any other axis stands still.
#include <atomic>

#include "config/bootkeys.h"
#include "drivers/axishw.h"
#include "drivers/encoder.h"

namespace zmu::runtime {

using namespace axishw;
using zmu::motion::InGroup;

namespace {

constexpr std::uint16_t kStatusEvent = 0x01;
constexpr std::uint16_t kStatusIndex = 0x02;
constexpr std::uint16_t kStatusInput = 0x08;
constexpr std::uint16_t kStatusError = 0x10;
constexpr std::uint32_t kRegStatus = 0, kRegCounter = 2, kRegIndex = 4, kRegInput = 6;
constexpr std::uint8_t kControlBits = 0x03;  // control bits 0 and 1 of the byte at +2

bool Inverted(const AxisRecord* g) {
    return (Config(g) & kCfgInvertCount) != 0;
}

// The counter now, as the axis counts (sign-extended, inverted by the configuration word).
std::int32_t Counter(const AxisRecord* g, const zmu::board::RegWindow& enc) {
    return Count16(enc.read16(kRegCounter), Inverted(g));
}

// The position a latch register holds, on the path of `rp` or on the auxiliary one.
double LatchedPosition(const AxisRecord* g, const zmu::board::RegWindow& enc, std::uint32_t reg,
                       bool on_rp) {
    const std::int32_t d = Fold16(Count16(enc.read16(reg), Inverted(g)) - g->encraw);
    if (!on_rp) return g->enccount + d + g->auxdelta;
    double p = g->enccount + d + g->rpwrapext;
    if (ModuloOffsetApplies(g)) p -= g->encoffs;
    return p - g->rpcompoffs;
}

void SetDigi(AxisRecord* g, std::uint32_t bit, bool on) {
    g->digi = on ? (g->digi | bit) : (g->digi & ~bit);
}

// The feedback channel of the analog, CI and CD sources: "FBCH" + axis index, else the index.
void InitFeedbackChannel(AxisRecord* g) {
    const int a = IndexOf(g);
    if (a < 0) return;
    g->fbch = AxisKey("FBCH", a, a);
}

// The raw analog value of the axis's feedback channel: channels 0-3 in axis record 0, 4-7 in
// axis record 1; any other channel reads 0.
std::int32_t AnalogValue(const AxisRecord* g) {
    const std::int32_t ch = g->fbch;
    if (ch < 0 || ch >= 8) return 0;
    return GdC[ch / 4].ain[ch % 4];
}

// The host's integer and floating-point position cells; a channel outside the 1000 cells reads
// 0 (the host cannot write there).
std::int32_t CiCell(const AxisRecord* g) {
    const std::int32_t ch = g->fbch;
    if (ch < 0 || ch >= zmu::wire::kMxiUserVariables) return 0;
    return std::atomic_ref<std::int32_t>(MxiDev->CI[ch]).load(std::memory_order_relaxed);
}
double CdCell(const AxisRecord* g) {
    const std::int32_t ch = g->fbch;
    if (ch < 0 || ch >= zmu::wire::kMxiUserVariables) return 0.0;
    return std::atomic_ref<double>(MxiDev->CD[ch]).load(std::memory_order_relaxed);
}

std::int32_t AnalogAsCounted(const AxisRecord* g) {
    const std::int32_t v = AnalogValue(g);
    return Inverted(g) ? ~v : v;
}
std::int32_t CiAsCounted(const AxisRecord* g) {
    const std::uint32_t v = static_cast<std::uint32_t>(CiCell(g));
    return static_cast<std::int32_t>(Inverted(g) ? 0u - v : v);
}
double CdAsCounted(const AxisRecord* g) {
    return Inverted(g) ? -CdCell(g) : CdCell(g);
}

void ReadRpCiEncoder(AxisRecord* g) {
    g->aipos = static_cast<std::int32_t>(static_cast<std::uint32_t>(CiAsCounted(g)) +
                                         static_cast<std::uint32_t>(g->aioffs));
    if (!RpFrozen()) g->rp = g->aipos;
}

void ReadRpCdEncoder(AxisRecord* g) {
    g->cdpos = CdAsCounted(g) + g->cdoffs;
    if (!RpFrozen()) g->rp = g->cdpos;
}

}  // namespace

// ---------------------------------------------------------------- incremental encoder

void InitIncEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    const std::int32_t cfg = Config(g);
    const std::uint8_t bits = static_cast<std::uint8_t>(((cfg & kCfgEncoderControl0) ? 1 : 0) |
                                                        ((cfg & kCfgEncoderControl1) ? 2 : 0));
    // The counter sits at the control byte's offset: the control bits go into the last byte
    // written, the byte's other bits stay.
    FlexWriteBits8(ch->encregs, kRegCounter, kControlBits, bits);
}

void SetRpIncEncoder(AxisRecord* g, double pos) {
    g->enccount = pos + g->spadd + g->rpcompoffs;
    if (const FlexAxisChannels* ch = Channels(g)) g->encraw = Counter(g, ch->encregs);
}

void ReadRpIncEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    const std::int32_t raw = ch ? Counter(g, ch->encregs) : g->encraw;
    const std::int32_t d = Fold16(raw - g->encraw);
    g->enccount += d;
    g->encraw = raw;

    const zmu::motion::MotorType& t = TypeOf(g);
    if (InGroup(t, zmu::motion::kEncoderCountsOnly)) return;
    if (InGroup(t, zmu::motion::kEncoderGivesRp)) {
        double pos = g->enccount;
        if (ModuloOffsetApplies(g)) pos -= g->encoffs;
        g->rv = d;
        WrapExtend(pos, g->rpwrapprev, g->rpwrapext);
        if (!RpFrozen()) g->rp = pos + g->rpwrapext - g->rpcompoffs;
        return;
    }
    // The auxiliary path.
    if (ch != nullptr && (ch->encregs.read16(kRegStatus) & kStatusError))
        g->digi |= kDigiEncoderError;
    double prev = g->auxset;
    WrapExtend(g->enccount, prev, g->auxdelta);
    g->auxinc = g->enccount - g->auxset;
    g->auxset = g->enccount;
    g->aux = g->enccount + g->auxdelta;
}

void ReadLpIncEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    const zmu::board::RegWindow& enc = ch->encregs;
    const zmu::motion::MotorType& t = TypeOf(g);

    // The status is read anew for each latch, as a latch may arrive in between; without any latch
    // in the first reading the others are not read (what arrives later is taken next sample).
    std::uint16_t st = enc.read16(kRegStatus);
    SetDigi(g, kDigiEvent, (st & kStatusEvent) != 0);
    if (st & kStatusError) g->digi |= kDigiEncoderError;
    const bool latched = (st & (kStatusInput | kStatusIndex)) != 0;

    if (latched) st = enc.read16(kRegStatus);
    if (st & kStatusInput) {
        if (InGroup(t, zmu::motion::kInputLatchOnRp)) {
            g->lp = LatchedPosition(g, enc, kRegInput, true);
            g->digi |= kDigiInputLatched;
        } else if (g->lpmask == 0) {
            g->lp = LatchedPosition(g, enc, kRegInput, false);
            g->digi |= kDigiInputLatched;
        } else {
            g->digi &= ~kDigiInputLatched;
        }
        enc.write16(kRegInput, 0);
    }

    if (latched) st = enc.read16(kRegStatus);
    if (st & kStatusIndex) {
        g->lpndx = LatchedPosition(g, enc, kRegIndex, InGroup(t, zmu::motion::kIndexLatchOnRp));
        enc.write16(kRegIndex, 0);
        g->digi |= kDigiIndexLatched;
    }
    if (g->digi & kDigiEvent) enc.write16(kRegStatus, 0);
}

void ResetEncoderFlags(AxisRecord* g) {
    g->digi &= ~(kDigiEncoderError | kDigiIndexLatched | kDigiInputLatched);
    if (const FlexAxisChannels* ch = Channels(g)) {
        ch->encregs.write16(kRegIndex, 0);
        ch->encregs.write16(kRegInput, 0);
    }
}

void ResetEncoderPosition(AxisRecord* g) {
    if (const FlexAxisChannels* ch = Channels(g)) g->encraw = Counter(g, ch->encregs);
    g->enccount = 0.0;
    g->encoffs = 0.0;
}

// ---------------------------------------------------------------- analog, CI and CD sources

void InitAnalogEncoder(AxisRecord* g) {
    InitFeedbackChannel(g);
}
void InitCiEncoder(AxisRecord* g) {
    InitFeedbackChannel(g);
}
void InitCdEncoder(AxisRecord* g) {
    InitFeedbackChannel(g);
}

// The set operations take the source's value as its reader sees it (inverted when the axis
// counts the other way), so that a set position reads back unchanged.
void SetRpAnalogEncoder(AxisRecord* g, std::int32_t pos, int reset) {
    g->aioffs = reset ? 0
                      : static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) -
                                                  static_cast<std::uint32_t>(AnalogAsCounted(g)));
}

void SetCiEncoder(AxisRecord* g, std::int32_t pos, int reset) {
    g->aioffs = reset ? 0
                      : static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) -
                                                  static_cast<std::uint32_t>(CiAsCounted(g)));
}

void SetCdEncoder(AxisRecord* g, double pos, int reset) {
    g->cdoffs = reset ? 0.0 : pos - CdAsCounted(g);
}

void ReadRpAnalogEncoder(AxisRecord* g) {
    g->aipos = static_cast<std::int32_t>(static_cast<std::uint32_t>(AnalogAsCounted(g)) +
                                         static_cast<std::uint32_t>(g->aioffs));
    if (!RpFrozen()) g->rp = g->aipos;
}

void ReadRpAnalogEncoderEV(AxisRecord* g) {
    if (Physical(g)) ReadRpIncEncoder(g);
    ReadRpAnalogEncoder(g);
}

void ReadRpCiEncoderEV(AxisRecord* g) {
    ReadRpIncEncoder(g);
    ReadRpCiEncoder(g);
}

void ReadRpCdEncoderEV(AxisRecord* g) {
    ReadRpIncEncoder(g);
    ReadRpCdEncoder(g);
}

// These sources latch nothing.
void ReadLpAnalogEncoder(AxisRecord*) {}
void ReadLpCiEncoder(AxisRecord*) {}
void ReadLpCdEncoder(AxisRecord*) {}

// ---------------------------------------------------------------- boot keys of the drivers

namespace axishw {

bool HasAxisKey(const char* name, int axis) {
    return BootKeyAxis(name, axis) != nullptr;
}

std::int32_t AxisKey(const char* name, int axis, std::int32_t absent) {
    const char* v = BootKeyAxis(name, axis);
    if (v == nullptr) return absent;
    if (*v == '-') return static_cast<std::int32_t>(0u - BootKeyNumber(v + 1));
    return static_cast<std::int32_t>(BootKeyNumber(v));
}

}  // namespace axishw

}  // namespace zmu::runtime
