// Absolute encoders on the FPGA's serial channels: SSI and BiSS-C.
//
// Channel registers (16-bit): +0, +2, +0xA, +0xC frame bits 0-15, 16-31, 32-47, 48-63; writing 1
// to +2 starts a frame; +4 clock divider (bits 0-11); +6 twice the frame length in bits; +8 bit 0
// Gray-to-binary conversion (write), bit 1 frame complete (read).
//
// The wait for a complete frame is bounded by twice the frame's own clocking time (in polls of
// at least kPollNs each): a frame that does not come sets the axis's encoder error bit, logs
// once until frames come again, and leaves the position as it was; the sample goes on. A frame
// this sample started is first given its clocking time (a delay, not a poll loop on the bus).
#include <atomic>

#include "drivers/axishw.h"
#include "drivers/encoder.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"

namespace zmu::runtime {

using namespace axishw;
using zmu::board::printk;
using zmu::motion::InGroup;

namespace {

constexpr std::uint32_t kRegFrame0 = 0, kRegFrame1 = 2, kRegFrame2 = 0xA, kRegFrame3 = 0xC;
constexpr std::uint32_t kRegStart = 2, kRegDivider = 4, kRegLength = 6, kRegControl = 8;
constexpr std::uint16_t kFrameComplete = 0x02;
constexpr std::uint16_t kDividerBits = 0x0FFF, kLengthBits = 0x7FFF;
constexpr std::uint8_t kGrayBit = 0x01;  // of the control byte at +8; its other bits are kept
// The shortest time one poll of the frame-complete bit takes on the local bus.
constexpr std::uint64_t kPollNs = 50;
constexpr int kMinPolls = 64;

// Per axis: how long a frame takes and may take (in polls), when the running one was started
// (board time, 0: none started), and whether the last frame did not come.
struct FrameWait {
    std::uint32_t frame_ns = 0;
    int polls = kMinPolls;
    std::int64_t started_ns = 0;
    bool missing = false;
};
FrameWait frame_wait[kMaxAxes];

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The frame settings of the boot keys: clock frequency, frame length and position bits.
struct FrameKeys {
    std::int32_t divider, length, bits;
};
FrameKeys ReadFrameKeys(int a) {
    const std::int32_t hz = Clamp(AxisKey("SSIF", a, 500000), 100000, 4000000);
    const std::uint32_t half_clock = zmu::board::txx9_sys_clock() / 2;
    return FrameKeys{static_cast<std::int32_t>(half_clock / static_cast<std::uint32_t>(hz)),
                     Clamp(AxisKey("SSIP", a, 26), 2, 30),
                     Clamp(AxisKey("SSIPCKSIZE", a, 24), 1, 29)};
}

void WriteFrameSettings(const zmu::board::RegWindow& r, const FrameKeys& k, int a) {
    // Neither register reads back: the fields go into the last words written (divider bits 0-11
    // with bits 12-15 kept, twice the frame setting in bits 0-14 with bit 15 kept).
    FlexWriteBits16(r, kRegDivider, kDividerBits, static_cast<std::uint16_t>(k.divider));
    FlexWriteBits16(r, kRegLength, kLengthBits, static_cast<std::uint16_t>(2 * k.length));
    // The frame and its start bit take (length + 1) clock periods of `divider` half-clock ticks.
    const std::uint64_t ns = (static_cast<std::uint64_t>(k.length) + 1) *
                             static_cast<std::uint64_t>(k.divider) * 2000000000ull /
                             zmu::board::txx9_sys_clock();
    frame_wait[a].frame_ns = static_cast<std::uint32_t>(ns);
    frame_wait[a].polls = kMinPolls + static_cast<int>(2 * ns / kPollNs);
}

// Gives a frame started this sample the rest of its clocking time.
void FrameTime(FrameWait& w) {
    if (w.started_ns == 0) return;
    const std::int64_t left = w.started_ns + w.frame_ns - zmu::board::now_ns();
    w.started_ns = 0;
    if (left > 0) zmu::board::ndelay(static_cast<std::uint32_t>(left));
}

// Waits for the frame-complete bit, at most the axis's bound. A frame that does not come sets
// the encoder error bit and is reported once.
bool WaitForFrame(AxisRecord* g, const zmu::board::RegWindow& r, const char* who) {
    FrameWait& w = frame_wait[g->an];
    bool complete = (r.read16(kRegControl) & kFrameComplete) != 0;
    if (!complete) FrameTime(w);
    w.started_ns = 0;
    for (int i = 0; i < w.polls && !complete; ++i)
        complete = (r.read16(kRegControl) & kFrameComplete) != 0;
    if (complete) {
        if (w.missing) {
            w.missing = false;
            g->digi &= ~kDigiEncoderError;
            printk(KERN_INFO "%s: frames of axis %i complete again\n", who, g->an + 1);
        }
        return true;
    }
    g->digi |= kDigiEncoderError;
    if (!w.missing) {
        w.missing = true;
        printk(KERN_ERR "%s: frame of axis %i not complete after %i polls\n", who, g->an + 1,
               w.polls);
    }
    return false;
}

std::uint32_t Frame32(const zmu::board::RegWindow& r) {
    return static_cast<std::uint32_t>(r.read16(kRegFrame1)) << 16 | r.read16(kRegFrame0);
}

std::uint64_t Frame64(const zmu::board::RegWindow& r) {
    return static_cast<std::uint64_t>(r.read16(kRegFrame3)) << 48 |
           static_cast<std::uint64_t>(r.read16(kRegFrame2)) << 32 | Frame32(r);
}

bool Inverted(const AxisRecord* g) {
    return (Config(g) & kCfgInvertCount) != 0;
}

// The position of an SSI frame: the low n bits, sign-extended, negated when inverted.
std::int32_t SsiPosition(const AxisRecord* g, std::uint32_t raw) {
    std::uint32_t pos = raw & static_cast<std::uint32_t>(g->ssimask);
    if (pos & static_cast<std::uint32_t>(g->ssimsb)) pos |= ~static_cast<std::uint32_t>(g->ssimask);
    return static_cast<std::int32_t>(Inverted(g) ? 0u - pos : pos);
}

// Bit position of the position field in a BiSS-C frame; below it nE, nW and the 6 CRC bits.
// Negative when the frame has no room for them.
int BissShift(const AxisRecord* g) {
    const std::int64_t s = std::int64_t{g->bissframe} - g->bisssize;
    return s >= 8 && s + g->bisssize <= 64 ? static_cast<int>(s) : -1;
}

std::int64_t BissPosition(const AxisRecord* g, std::uint64_t frame, int s) {
    std::uint64_t pos = (frame >> s) & static_cast<std::uint64_t>(g->bissmask);
    if (pos & static_cast<std::uint64_t>(g->bissmsb))
        pos |= ~static_cast<std::uint64_t>(g->bissmask);
    return static_cast<std::int64_t>(Inverted(g) ? 0u - pos : pos);
}

// Whether the n + 8 bits (position, nE, nW, inverted CRC) fail the division by the polynomial.
bool BissCrcError(std::uint64_t frame, int s, int n, std::uint32_t polynomial) {
    int degree = 0;
    while ((polynomial >> (degree + 1)) != 0) ++degree;
    const std::uint64_t mask = (std::uint64_t{1} << (n + 8)) - 1;
    std::uint64_t w = ((frame >> (s - 8)) & mask) ^ 0x3F;
    for (int p = n + 7; p >= degree; --p)
        if ((w >> p) & 1) w ^= static_cast<std::uint64_t>(polynomial) << (p - degree);
    return w != 0;
}

// Where the axis's type files the absolute position.
void FileAbsolutePosition(AxisRecord* g, double pos) {
    const zmu::motion::MotorType& t = TypeOf(g);
    if (InGroup(t, zmu::motion::kEncoderGivesAux)) {
        g->aux = pos;
    } else if (InGroup(t, zmu::motion::kEncoderGivesRp) && !RpFrozen()) {
        g->rp = ModuloOffsetApplies(g) ? pos - g->encoffs : pos;
    }
}

void SetEcstateBit(int axis, bool on) {
    std::atomic_ref<std::int32_t> w(gcncp.ecstate);
    const std::int32_t bit = static_cast<std::int32_t>(1u << axis);
    if (on) {
        w.fetch_or(bit);
    } else {
        w.fetch_and(~bit);
    }
}

}  // namespace

// ---------------------------------------------------------------- SSI

void InitSSIEncoder(AxisRecord* g) {
    const int a = IndexOf(g);
    if (a < 0) return;
    frame_wait[a] = FrameWait{};
    const FrameKeys k = ReadFrameKeys(a);
    if (const FlexAxisChannels* ch = Channels(g)) {
        WriteFrameSettings(ch->ssiregs, k, a);
        if (HasAxisKey("SSIBIN", a))
            FlexWriteBits8(ch->ssiregs, kRegControl, kGrayBit,
                           AxisKey("SSIBIN", a, 0) == 0 ? 1 : 0);
    }
    const std::int32_t oor = AxisKey("SSIOUTOFRANGE", a, 0);
    g->ssisize = k.bits;
    g->ssioormask = (oor >= 1 && oor <= 31) ? static_cast<std::int32_t>(1u << oor) : 0;
    g->ssioorinv = AxisKey("SSIOUTOFRANGEINV", a, 0) > 0 ? 1 : 0;
    g->btlpatch = AxisKey("BTLERRPATCH", a, 0);
    g->ssimsb = static_cast<std::int32_t>(1u << (k.bits - 1));
    g->ssimask = static_cast<std::int32_t>((1u << k.bits) - 1);
}

void ResetSSIFlags(AxisRecord*) {}

void StartSSIEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    ch->ssiregs.write16(kRegStart, 1);
    frame_wait[g->an].started_ns = zmu::board::now_ns();
}

void SetRpSSIEncoder(AxisRecord* g, std::int32_t pos, int reset) {
    const FlexAxisChannels* ch = Channels(g);
    const std::int32_t p = ch ? SsiPosition(g, Frame32(ch->ssiregs)) : g->encraw;
    g->encraw = p;
    g->ssioffs = reset ? 0
                       : static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) -
                                                   static_cast<std::uint32_t>(p));
}

void ReadRpSSIEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr || !WaitForFrame(g, ch->ssiregs, "ReadRpSSIEncoder")) return;
    const std::uint32_t raw = Frame32(ch->ssiregs);
    if (g->ssioormask != 0) {
        bool err = g->btlpatch != 0 ? raw != static_cast<std::uint32_t>(g->btlpatch)
                                    : (raw & static_cast<std::uint32_t>(g->ssioormask)) == 0;
        err = err != (g->ssioorinv != 0);
        g->digi = err ? (g->digi | kDigiEncoderError) : (g->digi & ~kDigiEncoderError);
        SetEcstateBit(g->an, err);
    }
    const std::int32_t pos = SsiPosition(g, raw);
    // Turn extension: a jump of more than half the range is a turn of 2^n.
    const std::int64_t d = std::int64_t{pos} - g->encraw;
    const std::uint32_t turn = 1u << g->ssisize;
    std::uint32_t offs = static_cast<std::uint32_t>(g->ssioffs);
    if (d > g->ssimsb)
        offs -= turn;
    else if (d < -std::int64_t{g->ssimsb})
        offs += turn;
    g->ssioffs = static_cast<std::int32_t>(offs);
    g->encraw = pos;
    g->ssipos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + offs);
    FileAbsolutePosition(g, g->ssipos);
}

void ReadLpSSIEncoder(AxisRecord*) {}

// ---------------------------------------------------------------- BiSS-C

void InitBISSCEncoder(AxisRecord* g) {
    InitSSIEncoder(g);
    const int a = IndexOf(g);
    if (a < 0) return;
    const FrameKeys k = ReadFrameKeys(a);
    if (const FlexAxisChannels* ch = Channels(g)) WriteFrameSettings(ch->ssiregs, k, a);
    g->bissframe = k.length;
    g->bisssize = k.bits;
    g->bisspoly = AxisKey("CRCPolynom", a, 0);
    g->bissoorbit = g->ssioormask;
    g->bissoorinv = g->ssioorinv;
    g->btlpatch = AxisKey("BTLERRPATCH", a, 0);
    g->bissmsb = std::int64_t{1} << (k.bits - 1);
    g->bissmask = (std::int64_t{1} << k.bits) - 1;
    if (BissShift(g) < 0)
        printk(KERN_ERR
               "InitBISSCEncoder: axis %i: a frame of %i bits has no room for %i "
               "position bits, error, warning and CRC\n",
               a + 1, k.length, k.bits);
}

void ResetBISSCFlags(AxisRecord* g) {
    g->bissflags = 0;
}

void SetRpBISSCEncoder(AxisRecord* g, std::int32_t pos, int reset) {
    const FlexAxisChannels* ch = Channels(g);
    const int s = BissShift(g);
    const std::int64_t p = (ch && s >= 0) ? BissPosition(g, Frame64(ch->ssiregs), s) : g->encraw;
    g->encraw = static_cast<std::int32_t>(p);
    g->bissoffs = reset ? 0 : std::int64_t{pos} - p;
}

void ReadRpBISSCEncoder(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr || !WaitForFrame(g, ch->ssiregs, "ReadRpBISSCEncoder")) return;
    const int s = BissShift(g);
    if (s < 0) {
        g->digi |= kDigiEncoderError;
        return;
    }
    const std::uint64_t frame = Frame64(ch->ssiregs);
    const bool ne = (frame >> (s - 1)) & 1, nw = (frame >> (s - 2)) & 1;
    std::uint8_t flags = static_cast<std::uint8_t>((ne ? 0 : 1) | (nw ? 0 : 2));
    g->bisscrc = static_cast<std::int32_t>((frame >> (s - 8)) & 0x3F);
    g->digi = flags ? (g->digi | kDigiEncoderError) : (g->digi & ~kDigiEncoderError);
    if (flags & 1) g->digi |= kDigiAbsoluteError;
    if (g->bisspoly != 0 && BissCrcError(frame, s, static_cast<int>(g->bisssize),
                                         static_cast<std::uint32_t>(g->bisspoly))) {
        flags |= 4;
        g->digi |= kDigiEncoderError | kDigiAbsoluteError;
    }
    g->bissflags = flags;

    const std::int64_t pos = BissPosition(g, frame, s);
    const std::int64_t d = pos - g->encraw;
    if (d > g->bissmsb)
        g->bissoffs -= g->bissmask + 1;
    else if (d < -g->bissmsb)
        g->bissoffs += g->bissmask + 1;
    g->encraw = static_cast<std::int32_t>(pos);
    g->bisspos = pos + g->bissoffs;
    FileAbsolutePosition(g, static_cast<double>(g->bisspos));
}

void ReadLpBISSCEncoder(AxisRecord*) {}

}  // namespace zmu::runtime
