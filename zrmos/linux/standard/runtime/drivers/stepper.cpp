// The stepper position the controller derives from the step counter of its own pulse output,
// with the sub-step fraction of the running period, and the readers that add an encoder as
// auxiliary value.
//
// Stepper channel registers (16-bit): +0 step counter (low byte bit 0 written: control bit),
// +2 read: pulse timing value, write: period >> 14 (0x3F idle); +4 writing 0 restarts the
// running period; +6 read: bit 15 half-period phase, bits 0-14 time in the current period;
// write: bits 0-13 period low part, bit 14 negative, bit 15 active (0x3FFF idle).
#include "config/axisenv.h"
#include "drivers/axishw.h"
#include "drivers/encoder.h"
#include "zmu/wire/truncate.h"

namespace zmu::runtime {

using namespace axishw;

namespace {

constexpr std::uint32_t kRegCounter = 0, kRegTiming = 2, kRegRestart = 4, kRegPhase = 6;
constexpr std::uint16_t kIdleHigh = 0x3F, kIdleLow = 0x3FFF;
constexpr std::int32_t kStateStopped = 0x2000, kStateNegative = 0x4000;
constexpr std::uint8_t kOptionStepperControl = 0x02;  // motor-type option bit 1

bool Inverted(const AxisRecord* g) {
    return (Config(g) & kCfgInvertCommand) != 0;
}

std::int32_t StepCounter(const AxisRecord* g, const zmu::board::RegWindow& stp) {
    return Count16(stp.read16(kRegCounter), Inverted(g));
}

// The fraction of a step the output has gone since its last step, while the set-point moves:
// from the half-period timing and phase of the running period.
double SubStep(const AxisRecord* g, const zmu::board::RegWindow& stp, std::uint16_t timing) {
    if (g->dphist[1] == g->dphist[2]) return 0.0;
    const int h = timing / 2;
    if (h == 0) return 0.0;
    const std::uint16_t phase = stp.read16(kRegPhase);
    const double base = (phase & 0x8000) ? 0.0 : 0.5;
    return base + static_cast<double>(h - (phase & 0x7FFF)) / (2.0 * h);
}

}  // namespace

void InitStepper(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    if (ch == nullptr) return;
    ch->stpregs.write16(kRegTiming, kIdleHigh);
    ch->stpregs.write16(kRegPhase, kIdleLow);
    ch->stpregs.write16(kRegRestart, 0);
    // The step counter sits at the control byte's offset: control bit 0 is set in the last byte
    // written.
    if (MotorTypeOptions[g->an] & kOptionStepperControl)
        FlexWriteBits8(ch->stpregs, kRegCounter, 0x01, 1);
}

void ResetStepperFlags(AxisRecord*) {}

void SetRpStepper(AxisRecord* g, std::int32_t pos) {
    g->stpcount = zmu::wire::TruncateToInt32(pos + g->spadd + g->rpcompoffs);
    if (const FlexAxisChannels* ch = Channels(g)) g->stpraw = StepCounter(g, ch->stpregs);
}

void ReadRpStepper(AxisRecord* g) {
    const FlexAxisChannels* ch = Channels(g);
    const double sgn = Inverted(g) ? -1.0 : 1.0;
    const std::int32_t c = ch ? StepCounter(g, ch->stpregs) : g->stpraw;
    const std::int32_t d = Fold16(c - g->stpraw);
    g->rv = d;
    g->stpcount = static_cast<std::int32_t>(static_cast<std::uint32_t>(g->stpcount) +
                                            static_cast<std::uint32_t>(d));
    g->stpraw = c;

    double pos = g->stpcount;
    if (ch != nullptr && !(g->stpstate & kStateStopped)) {
        const double f = SubStep(g, ch->stpregs, ch->stpregs.read16(kRegTiming));
        pos += (g->stpstate & kStateNegative) ? -sgn * f : sgn * f;
    }
    if (ModuloOffsetApplies(g)) pos -= g->encoffs;
    WrapExtend(pos, g->rpwrapprev, g->rpwrapext);
    if (!RpFrozen()) g->rp = pos + g->rpwrapext - g->rpcompoffs;
}

void ReadRpStepperEV(AxisRecord* g) {
    ReadRpStepper(g);
    if (Physical(g)) ReadRpIncEncoder(g);
}

void ReadRpStepperSSI(AxisRecord* g) {
    ReadRpStepper(g);
    ReadRpSSIEncoder(g);
}

void ReadRpStepperBISSC(AxisRecord* g) {
    ReadRpStepper(g);
    ReadRpBISSCEncoder(g);
}

void ReadLpStepper(AxisRecord* g) {
    ReadLpIncEncoder(g);
}

}  // namespace zmu::runtime
