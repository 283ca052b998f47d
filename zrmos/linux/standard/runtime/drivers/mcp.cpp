// The motor-command outputs: the servo D/A value (with sign outputs and the stall monitor), the
// stepper pulse period and direction, and the PWM duty. The position loop leaves its command in
// `mcp`; the output step of the sample turns it into the hardware value. D/A values go out over
// the serial bus at the end of the sample (`SendSdiTxData`); stepper and PWM values are written
// to the axis's FPGA channel here.
#include <atomic>
#include <cmath>

#include "config/axisenv.h"
#include "drivers/axishw.h"
#include "drivers/encoder.h"
#include "zmu/board/kernel.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/wire/truncate.h"

namespace zmu::runtime {

using namespace axishw;
using zmu::motion::InGroup;

std::int32_t StallAxes = 0;

namespace {

constexpr std::uint32_t kStpTiming = 2, kStpRestart = 4, kStpPeriodLow = 6;
constexpr std::uint32_t kPwmPeriod = 0, kPwmDuty = 2;
constexpr std::uint16_t kPwmPeriodBits = 0x0FFF;
constexpr std::int32_t kDirPositive = 0x8000, kDirNegative = 0xC000, kStateStopped = 0x2000;
constexpr int kStallOpenReason = 0x20;

std::atomic_ref<std::uint32_t> Axst(AxisRecord* g) {
    return std::atomic_ref<std::uint32_t>(g->axst);
}

std::int32_t OutputOffset(const AxisRecord* g) {
    const int a = IndexOf(g);
    return a >= 0 ? SysGlobal->hostparams.outoffs[a] : 0;
}

std::uint32_t* OutputWord(const AxisRecord* g) {
    return WindowPtr(g->digoptr);
}

void SwitchOutputs(const AxisRecord* g, std::uint32_t on, std::uint32_t off) {
    if (std::uint32_t* w = OutputWord(g)) *w = (*w & ~off) | on;
}

// Sign-magnitude output: the amplitude without its sign, the sign on two outputs (none inside
// the compensation band).
float SignMagnitude(const AxisRecord* g, float out) {
    const auto pos = static_cast<std::uint32_t>(g->signoutpos);
    const auto neg = static_cast<std::uint32_t>(g->signoutneg);
    if (out >= 0.0f && out >= -g->mcpcpo) {
        SwitchOutputs(g, pos, neg);
    } else if (out <= -g->mcpcno) {
        out = -out;
        SwitchOutputs(g, neg, pos);
    } else {
        SwitchOutputs(g, 0, pos | neg);
    }
    return out;
}

// The stall monitor: an output beyond `stallout` for more than `stallsamples` samples without
// `stallmove` of movement sets the stall bit; with `StallAxes` set the listed axes are opened.
void StallMonitor(AxisRecord* g, float out) {
    if (g->stallout <= 1e-12) return;
    if (out > g->stallout) {
        g->stallcount = g->stallcount < 0 ? 1 : g->stallcount + 1;
    } else if (out < -g->stallout) {
        g->stallcount = g->stallcount > 0 ? -1 : g->stallcount - 1;
    } else {
        Axst(g).fetch_and(~zmu::wire::kAxstStall);
        g->stallcount = 0;
        g->stallref = g->rp;
    }
    if (std::abs(static_cast<std::int64_t>(g->stallcount)) > g->stallsamples &&
        g->stallmove > 1e-20) {
        const double moved = g->rp - g->stallref;
        const bool stalled = g->stallcount > 0 ? moved < g->stallmove : moved > -g->stallmove;
        if (stalled) {
            Axst(g).fetch_or(zmu::wire::kAxstStall);
        } else {
            g->stallcount = 0;
            g->stallref = g->rp;
        }
    }
    const std::uint32_t both = zmu::wire::kAxstCl | zmu::wire::kAxstStall;
    if ((Axst(g).load() & both) != both || StallAxes == 0) return;
    for (int a = 0; a < AxisCount(); ++a) {
        if ((GdC[a].syncbit & static_cast<std::uint32_t>(StallAxes)) == 0) continue;
        zmu::motion::OpenLoop(GdC[a], axiscom[a], kStallOpenReason);
        GdC[a].mcp = 0;
    }
}

// Clamps to lo..hi; an upper limit below the lower one gives the upper one.
template <class T>
T Limit(T v, T lo, T hi) {
    return v > hi ? hi : (v < lo ? lo : v);
}

std::int32_t PwmRange() {
    return static_cast<std::int32_t>(zmu::board::txx9_sys_clock() / 20000);
}

}  // namespace

void InitMcpServo(AxisRecord* g) {
    g->dacval = 0;
}

void UpdateMcpServo(AxisRecord* g) {
    const float command = static_cast<float>(g->mcp);
    float out = static_cast<float>(OutputOffset(g)) +
                ((Config(g) & kCfgInvertCommand) ? -command : command);
    const int a = IndexOf(g);
    if (a >= 0 && (MotorTypeOptions[a] & kMtOptSignOutputs)) out = SignMagnitude(g, out);
    StallMonitor(g, out);
    out = Limit(out, g->mcplo, g->mcphi);
    g->dacval = zmu::wire::TruncateToInt32(out);
}

void InitMcpStepper(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    ch->stpregs.write16(kStpTiming, 0x3F);
    ch->stpregs.write16(kStpPeriodLow, 0x3FFF);
    ch->stpregs.write16(kStpRestart, 0);
}

void UpdateMcpStepper(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    std::int64_t p = g->mcp;
    if (Config(g) & kCfgInvertCommand) p = -p;
    std::int32_t dir = kDirPositive;
    if (p < 0) {
        p = -p;
        dir = kDirNegative;
    }
    if ((dir ^ g->stpstate) & 0x4000) {
        g->stpdirpend = dir;  // direction first, pulses from the next sample on
        p = 0;
    } else {
        g->stpdirpend = 0;
    }
    if (InGroup(TypeOf(g), zmu::motion::kStepperSignOutput)) {
        const std::uint32_t mask = axiscom[g->an].dosignbits;
        SwitchOutputs(g, dir == kDirNegative ? mask : 0, dir == kDirNegative ? 0 : mask);
    }
    const zmu::board::RegWindow& stp = ch->stpregs;
    if (p != 0) {
        stp.write16(kStpTiming, static_cast<std::uint16_t>(p >> 14));
        stp.write16(kStpPeriodLow, static_cast<std::uint16_t>((p & 0x3FFF) | dir));
        const std::int64_t elapsed = stp.read16(kStpPeriodLow) & 0x7FFF;
        if (elapsed > (p >> 5) && elapsed >= 101) stp.write16(kStpRestart, 0);
        g->stpstate = dir;
    } else {
        stp.write16(kStpTiming, 0x3F);
        stp.write16(kStpPeriodLow, static_cast<std::uint16_t>(g->stpstate | 0x3FFF));
        stp.write16(kStpRestart, 0);
        g->stpstate = dir | kStateStopped;
    }
}

void UpdateStepperSign() {
    const int axes = AxisCount();
    for (int a = 0; a < axes; ++a) {
        AxisRecord* g = &GdC[a];
        if (g->stpdirpend == 0) continue;
        g->stpdirpend = 0;
        const FlexAxisChannels* ch = Channels(g);
        if (ch == nullptr || TypeOf(g).output != zmu::motion::Output::Stepper) continue;
        ch->stpregs.write16(kStpTiming, 0x3F);
        ch->stpregs.write16(kStpPeriodLow, static_cast<std::uint16_t>(g->stpstate | 0x3FFF));
        ch->stpregs.write16(kStpRestart, 0);
    }
}

void InitMcpPwm(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    // The period register does not read back: bits 0-11 go into the last word written, bits
    // 12-15 stay.
    FlexWriteBits16(ch->pwmregs, kPwmPeriod, kPwmPeriodBits,
                    static_cast<std::uint16_t>(PwmRange() - 1));
    ch->pwmregs.write16(kPwmDuty, 0);
}

void UpdateMcpPwm(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    std::int64_t v = g->mcp;
    if (Config(g) & kCfgInvertCommand) v = -v;
    v = Limit<std::int64_t>(v, zmu::wire::TruncateToInt32(g->mcplo),
                            zmu::wire::TruncateToInt32(g->mcphi));
    v += OutputOffset(g);
    const std::int64_t m = PwmRange();
    v = Limit<std::int64_t>(v, -(m - 1), m - 1);
    ch->pwmregs.write16(kPwmDuty, static_cast<std::uint16_t>(v >= 0 ? v : (-v | 0x8000)));
}

}  // namespace zmu::runtime
