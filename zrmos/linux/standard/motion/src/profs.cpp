// CTRLRProfs: the set-point step of the sample cycle. Step 1 executes posted axis commands and
// ramps the overrides; step 2 advances every axis (latch, open-loop outputs, rotary wrap, the
// profile of the element in work and its denormalisation); step 3 supervises the following
// error and builds the status words and event flags the host and the tasks read.
#include <algorithm>
#include <numbers>

#include "profile_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/limits.h"
#include "zmu/motion/mastersync.h"
#include "zmu/motion/motortype.h"

namespace zmu::motion {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------------------------
// Step 1: set-point offset, override ramp, axis commands

void SetPointOffset(GdC& g) {
    if (g.spoffs == g.spoffstgt) return;
    const double rate = std::fabs(g.spoffsrate);
    const double d = g.spoffstgt - g.spoffs;
    g.spoffs =
        (rate == 0 || std::fabs(d) <= rate) ? g.spoffstgt : g.spoffs + std::copysign(rate, d);
}

void OverrideRampStep(GdC& g) {
    const double before = Override(g);
    const double ramp = CP().TROVRST;
    const double ts = SG().sampletime / 1e6;
    if (ramp >= ts && ramp > 0) {
        const double step = ts / ramp;
        const double d = g.ovrtgt - g.povr;
        if (std::fabs(d) <= step) {
            g.povr = g.ovrtgt;
            g.ovrramping = 0;
        } else {
            g.povr += std::copysign(step, d);
        }
    } else {
        g.povr = g.ovrtgt;
        g.ovrramping = 0;
    }
    if (!(CP().MODEREG & kModeregOwnJovr)) g.jovr = g.povr;
    const double after = Override(g);
    if (after != before && before != 0) {
        g.vff *= after / before;
        g.vff2 *= after / before;
    }
}

void ZeroOffsetCommand(GdC& g, AXISCOM& ac) {
    const unitval* zo[5] = {&ac.zo0, &ac.zo1, &ac.zo2, &ac.zo3, &ac.zo4};
    g.posoffs = (g.zoindex >= 0 && g.zoindex <= 4) ? zo[g.zoindex]->incr : 0.0;
}

// The axes of the start `id` of a list of axes (bit n for axis n; 0 for a command 53 of its
// own): they take its axis command 53 in one sample, so each of them either still waits for it
// or has just marked its sequence for it.
std::uint32_t AxesOfStart(std::uint32_t id) {
    static_assert(kAxisRecords <= 32, "one bit per axis");
    std::uint32_t axes = 0;
    for (int a = 0; id != 0 && a < kAxisRecords; ++a) {
        const ProfileAxis& p = ProfileAxisOf(a);
        if (p.startid == id || p.markstart == id) axes |= 1u << a;
    }
    return axes;
}

void StartSpoolerCommand(GdC& g) {
    if (g.nspooled < 1) return;
    ClearBits(g.axst, wire::kAxstPe | wire::kAxstIp);
    g.marknspooled = g.nspooled;
    g.marklsm = g.lsm;
    g.marksprd = g.sprd;
    g.marknpathseg = g.npathseg;
    ProfileAxis& p = PAxis(g);
    p.markreader = ReaderPosition(g);
    p.markspwr = g.spwr;
    p.markspwrlaps = p.spwrlaps;
    p.markaxes = AxesOfStart(p.startid);
    p.markstart = p.startid;
    p.startid = 0;
    SetBits(g.ctrlrflags, kCfSpoolRun);
}

void AxisCommand(GdC& g, AXISCOM& ac) {
    switch (g.axcmd) {
        case 35:
            ZeroOffsetCommand(g, ac);
            break;
        case 53:
            StartSpoolerCommand(g);
            break;
        case 54:
            ClearBits(g.ctrlrflags, kCfSpoolRun);
            break;
        case 55:
            ClearSpooler(g, 0);
            g.tp = g.pend = g.dp;
            g.tv = g.dv;
            NoteDeletedMoving(g);
            break;
        case 83:
            g.ovrtgt = g.ovrnew;
            OverrideRampStep(g);
            break;
        case 142:
            SetBits(g.ctrlrflags, kCfRecording);
            break;
        default:
            break;
    }
    g.axcmd = 0;
}

void SetCoupling(MasterCoupling& c, const MasterSync& m) {
    c.master = m.master;
    c.value = m.master_value;
    c.startoffs = m.start;
    c.offs2 = m.offs2;
    c.ratio = m.ratio;
    c.scale = m.scale;
}

// The coupled profile time at the master's present position (before the clamp at 0).
double CoupledTime(const MasterCoupling& c) {
    return c.scale != 0 ? (MasterPosition(c) - c.startoffs - c.offs2) * c.ratio / c.scale : 0.0;
}

// New values for a coupling that is armed or runs. They hold from this sample on; the start
// offset is moved (as at a phase change) so that the coupled time at the master's present
// position is the one the old values give: the slave goes on without a jump and the new ratio
// and scale set its rate from here. A coupling still armed keeps the new start and second
// offset while the master has not passed them (the slave then starts where they say), and
// starts from here when it has. A ratio or scale of 0 would stop the time where it cannot go
// on: such values are not taken.
void RetuneMasterSync(GdC& g, const MasterSync& m) {
    if (m.ratio == 0.0 || m.scale == 0.0) return;
    MasterCoupling& c = PAxis(g).coupling;
    const double before = std::max(CoupledTime(c), 0.0);
    SetCoupling(c, m);
    const bool running = (g.syncflags & 0x2u) != 0;
    if (!running && CoupledTime(c) <= 0.0) return;
    c.startoffs = MasterPosition(c) - c.offs2 - before * c.scale / c.ratio;
}

// A coupling to a master set since the last sample: state 0 ends any coupling at once; 1 and 5
// arm it (`syncflags` bit 0, with bit 2 for the one-time coupling of 5) with the parameters of
// this moment. Changed values of a coupling that is armed or runs are taken without a jump; once
// the coupling has ended they wait for the next one.
void TakeMasterSync(GdC& g, int axis) {
    MasterSync m;
    if (!TakePostedMasterSync(axis, m)) return;
    if (!m.restart) {
        if (g.syncflags & 0x3u) RetuneMasterSync(g, m);
        return;
    }
    if (m.state != 1 && m.state != 5) {
        g.syncflags = 0;
        return;
    }
    SetCoupling(PAxis(g).coupling, m);
    g.syncflags = m.state == 5 ? 0x5u : 0x1u;
}

// Returns the axis's sync bit when its posted command was taken over. `sync`: a coupling may
// wait for some axis.
std::uint32_t Step1(GdC& g, AXISCOM& ac, int axis, bool sync) {
    if (sync) TakeMasterSync(g, axis);
    SetPointOffset(g);
    const std::uint32_t bit =
        std::atomic_ref<std::uint32_t>(SG().syncbits).load(std::memory_order_acquire) & g.syncbit;
    if (g.ovrramping && !(bit != 0 && g.axcmd == 83)) OverrideRampStep(g);
    if (bit != 0) AxisCommand(g, ac);
    return bit;
}

// ---------------------------------------------------------------------------------------------
// Step 2: every axis

bool IsPolar(const MotorType& t) {
    return InGroup(t, kPolarSine) || InGroup(t, kPolarCosine);
}

double Scaled(double v, double factor) {
    return factor != 0.0 ? v / factor : 0.0;
}

// A polar axis: the projection of axis 0's radius at axis 2's angle.
void PolarAxis(GdC& g) {
    if (AxisCount() < 3) return;
    const GdC& r = Axis(0);
    const GdC& a = Axis(2);
    const bool sine = InGroup(MotorTypeOf(g), kPolarSine);
    auto project = [&](double radius, double angle) {
        const double phi = (angle + 180) / 180 * std::numbers::pi;
        return radius * (sine ? std::sin(phi) : std::cos(phi));
    };
    g.dp = project(Scaled(r.dp, r.dpfactor), Scaled(a.dp, a.dpfactor)) * g.dpfactor;
    g.dphist[0] = g.dphist[1] = g.dp;
    g.rp = project(Scaled(r.rp, r.rpfactor), Scaled(a.rp, a.rpfactor)) * g.rpfactor;
}

void Latch(GdC& g, ProfileAxis& p) {
    if (g.ctrlrflags & kCfLatchOff) return;
    if (g.ctrlrflags & kCfLatchPeriod) {
        if (g.lpperiod > 0 && SG().samplecount % static_cast<std::uint32_t>(g.lpperiod) == 0) {
            g.lp = g.rp;
            SetBits(g.axst, wire::kAxstLpsf);
        }
        return;
    }
    const bool active = (g.digi & g.lpmask) != 0;
    if (active && p.latchinactive) {
        SetBits(g.axst, wire::kAxstLpsf);
        const bool aux =
            InGroup(MotorTypeOf(g), kLatchesAuxiliary) && (SG().axcfg[AxisOf(g)] & 0x10);
        g.lp = aux ? g.aux : g.rp;
    }
    p.latchinactive = !active;
}

// The open-loop step output: a delay, the output value for n samples, a delay, then the drive
// is told the loop is open.
void OpenLoopStep(GdC& g) {
    ProfileAxis& p = PAxis(g);
    const std::int32_t delay = 100000 / std::max<std::int32_t>(SG().sampletime, 1);
    if (g.nspooled != 0) {
        const std::uint32_t at = g.sprd.offset();
        if (InBlock(g, at, wire::kOpenLoopStepBytes)) {
            g.olsrcnt = LoadAt<std::int32_t>(at + 4);
            g.olsrval = LoadAt<std::int32_t>(at + 8);
            g.sprd = Advance(g.sprd, wire::kOpenLoopStepBytes);
            CheckSpptrout(g);
        }
        std::atomic_ref<std::int32_t>(g.lsm).fetch_add(wire::kOpenLoopStepBytes);
        g.nspooled = 0;
        g.olsrdelay = delay;
        p.olsrphase = 0;
    }
    if (g.olsrdelay > 0) {
        g.olsrdelay -= 1;
        if (g.olsrdelay > 0 || p.olsrphase != 2) return;
        if (Drive* d = DriveOn(AxisOf(g))) d->OpenLoop(g, 1);
        ClearBits(g.ctrlrflags, kCfOlStep);
        return;
    }
    if (g.olsrcnt > 0) {
        p.olsrphase = 1;
        g.mcp = g.olsrval;
        g.olsrcnt -= 1;
        return;
    }
    g.mcp = 0;
    g.olsrdelay = delay;
    p.olsrphase = 2;
}

// Whole revolutions removed from the real position of an open rotary axis.
void RotaryWrapReal(GdC& g) {
    if (g.rp < g.modrange && g.rp >= 0) return;
    const double w = std::floor(g.rp / g.modrange) * g.modrange;
    g.rp -= w;
    g.encoffs += w;
}

double CdValue(std::int32_t index, double v) {
    if (index >= 0 && index < 999 && PSvc().cd != nullptr) PSvc().cd[index] = v;
    return v;
}

// The velocity-to-analog-output table of a geometric-sum axis.
void VelocityOutputTable(GdC& g) {
    const std::int32_t n = g.aokind;
    const std::int32_t k = g.aoindex;
    if (n <= 0 || k < 0 || k >= 8 || g.vunit.incr == 0 || g.aovel[k] == 0) return;
    const double v = Scaled(g.dv, g.dvfactor);
    const std::int32_t index =
        std::clamp(TruncateToInt32(g.dv / g.vunit.incr / g.aovel[k] * n), 0, n - 1);
    const std::int64_t entry = std::int64_t{k} * n + index;
    const std::uint32_t at = g.sprd.offset() + static_cast<std::uint32_t>(entry * 4);
    if (!InBlock(g, at, 4)) return;
    std::int32_t out = LoadAt<std::int32_t>(at);
    if (g.aoflags & 0x2u) {
        const std::uint8_t* h = g.aoheaders + 72 * k;
        if (wire::load<std::int32_t>(h, 0) == 0) return;
        CdValue(wire::load<std::int32_t>(h, 8), v);
        CdValue(wire::load<std::int32_t>(h, 12), g.mcp);
        const double p0 = wire::load<double>(h, 24), p = wire::load<double>(h, 32),
                     vth = wire::load<double>(h, 40);
        if (vth >= 0 && p >= 0 && p <= 100 && v <= vth) out = TruncateToInt32(p * 32767 / 100);
        if (g.dv == 0 && p0 >= 0 && p0 <= 100) out = TruncateToInt32(p0 * 32767 / 100);
    }
    g.mcp = std::clamp(out, -32768, 32767);
}

void LoopOpen(GdC& g, const AXISCOM& ac) {
    if (g.ctrlrflags & kCfOlStep) OpenLoopStep(g);
    if (WrapsRotary(g, ac)) {
        if (g.axst & wire::kAxstClosing)
            RotaryWrapDesired(g);
        else
            RotaryWrapReal(g);
    }
    if (MotorTypeOf(g).loop == Loop::GeometricSum && (g.aoflags & 0x1u)) {
        SumGeoAdd(g);
        VelocityOutputTable(g);
    }
}

// The profile time of this sample: by the override, or by a master's position.
void AdvanceProfileTime(GdC& g) {
    if (g.syncflags & 0x3u) {
        const double t = CoupledTime(PAxis(g).coupling);
        g.ptime = std::max(t, 0.0);
        if ((g.syncflags & 0x1u) && t >= 0)
            g.syncflags =
                (g.syncflags & 0x4u) ? (g.syncflags & ~0x7u) : ((g.syncflags & ~0x1u) | 0x2u);
    } else {
        g.ptime += Override(g);
    }
    if (g.ptime < 0) g.ptime = 0;
}

// One sample of a position or velocity block.
void BlockInterpolation(GdC& g) {
    const std::int32_t op = g.spmop;
    const bool positions = op == wire::kOpBlockPositions || op == wire::kOpBlockPositionsPcap;
    if (!positions && op != wire::kOpBlockIncrements) return;
    const bool rotary = WrapsRotary(g);
    const bool shortest = (PAxis(g).blockoptions & wire::kJogOptionShortestWay) != 0;
    while (g.ptime + 1e-20 >= 1 && g.spblk > 0) {
        g.vff2 = g.vff;
        const std::uint32_t at = g.sprd.offset();
        const double x = InBlock(g, at, 8) ? LoadAt<double>(at) : 0.0;
        g.sprd = Advance(g.sprd, 8);
        if (!positions) {
            g.pseqbase += x;
            g.dv = x;
        } else if (rotary) {
            const double m = g.modrange;
            const double turns = std::floor(g.pseqbase / m) * m;
            const double base = g.pseqbase - turns;
            double p = x;
            if (shortest) {
                double rest = std::fmod(p - base, m);
                if (rest > m / 2) rest -= m;
                if (rest < -m / 2) rest += m;
                p = base + rest;
            }
            g.dv = p - base;
            g.pseqbase = p + turns;
        } else {
            g.dv = x - g.pseqbase;
            g.pseqbase = x;
        }
        g.spblk -= 1;
        if (op != wire::kOpBlockPositions) {
            g.pcapndx += g.pcapinc;
            if ((CP().MODEREG & kModeregPcapSeq) && !(g.axst & wire::kAxstPions)) {
                if (g.pcapndx == g.pcapout + g.pcapinc)
                    g.pcapout = g.pcapndx;
                else
                    SetBits(g.axst, wire::kAxstPions);
            }
        }
        g.ptime -= 1;
    }
    g.tfracseq = g.ptime;
    g.vff = g.vff2;
    g.dp = g.pseqbase + g.ptime * g.dv;
    if (g.ptime > 0)
        SetBits(g.ctrlrflags, kCfSpoolSeq);
    else
        ClearBits(g.ctrlrflags, kCfSpoolSeq);
}

void PvtStep(GdC& g) {
    if (g.pvtn <= 0) return;
    g.pvtk += 1;
    const double n = g.pvtk;
    g.dp = ((g.pvtj / 6 * n + g.pvta0 / 2) * n + g.pvtv0) * n + g.pvtp0;
    g.dv = (g.pvtj / 2 * n + g.pvta0) * n + g.pvtv0;
}

void Finish(GdC& g) {
    g.spop = g.spmop = wire::kOpNone;
    g.pvel = 0.0;
    g.profstate = kProfIdle;
    g.pacc = 0.0f;
    g.dv = g.vend * g.dir * g.sscale;
}

void StateStep(GdC& g) {
    switch (g.profstate) {
        case kProfBlock:
            return BlockInterpolation(g);
        case kProfIdle:
            CtrlrCmi_1(g);
            return CutDirIpol(g);
        case kProfAccel:
            return CtrlrCmi_2(g);
        case kProfConstant:
            return CtrlrCmi_3(g);
        case kProfBrake:
            return CtrlrCmi_4(g);
        case kProfPvt:
            return PvtStep(g);
        default:
            return Finish(g);
    }
}

void LoopClosed(GdC& g, AXISCOM& ac, ProfileAxis& p) {
    if (g.digi & g.refmask) CtrlrEmerg_RefSw(g, ac);
    if (g.emergev != 0) CtrlrEmerg_LsSmd(g, ac);
    if (g.profstate == kProfIdle) GetSpoolerData(g, ac);
    AdvanceProfileTime(g);
    SpoolerSpecialHandling(g, ac);
    StateStep(g);
    if (g.ctrlrflags & kCfSpoolSeq)
        ClearBits(g.ctrlrflags, kCfSpoolSeq);
    else
        g.tfracseq = 0.0;
    Denormalise(g, p);
    if (WrapsRotary(g, ac)) RotaryWrapDesired(g);
}

void Step2(GdC& g, AXISCOM& ac, ProfileAxis& p) {
    if (IsPolar(MotorTypeOf(g))) PolarAxis(g);
    if (g.ctrlrflags & kCfRecording) RecordSample(g);
    Latch(g, p);
    if (g.axst & wire::kAxstCl)
        LoopClosed(g, ac, p);
    else
        LoopOpen(g, ac);
}

// ---------------------------------------------------------------------------------------------
// Step 3: supervision, status and events

void SwitchOutputs(GdC& g, std::uint32_t bits, bool on) {
    if (bits == 0) return;
    std::uint8_t* p = WindowBytes(g.digoptr.offset(), 4);
    if (p == nullptr) return;
    auto* word = reinterpret_cast<std::uint32_t*>(p);
    if (on)
        SetBits(*word, bits);
    else
        ClearBits(*word, bits);
}

// The following error opened the loops of every axis with a stop count.
void TripOnFollowingError() {
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) {
        GdC& x = Axis(a);
        if (x.mpestopcnt == 0) continue;
        OpenLoop(x, SysData(a), 1);
        ClearBits(x.ctrlrflags, kCfOlStep);
        if (MotorTypeOf(x).loop != Loop::Csp) x.mcp = 0;  // a csp drive keeps its output word
        x.mpetrip = 1;
    }
}

void FollowingError(GdC& g, AXISCOM& ac, double e) {
    const bool armed = (g.axst & wire::kAxstCl) && (g.ctrlrflags & kCfMpeArmed);
    if (!armed) {
        SwitchOutputs(g, ac.dompebits, false);
        UpdateBit(g.axst, wire::kAxstMpe, g.mpetrip != 0);
        g.mpecount = 0;
        return;
    }
    const bool drive_supervises = IsRealCspDrive(MotorTypeOf(g)) && (g.ecdrivempe & 1);
    if (e > g.mpeincr) {
        if (!drive_supervises) UpdateBit(g.axst, wire::kAxstMpe, true);
        SwitchOutputs(g, ac.dompebits, true);
        if (g.mpestopcnt > 0 && ++g.mpecount == g.mpestopcnt) TripOnFollowingError();
        return;
    }
    if (!drive_supervises) UpdateBit(g.axst, wire::kAxstMpe, false);
    SwitchOutputs(g, ac.dompebits, false);
    g.mpecount = 0;
}

// Status bits from the inputs and the limit events.
void StatusBits(GdC& g) {
    constexpr std::uint32_t kMask = wire::kAxstUi | wire::kAxstEo | wire::kAxstLslh |
                                    wire::kAxstLsrh | wire::kAxstLsls | wire::kAxstLsrs |
                                    wire::kAxstHome | wire::kAxstRefh;
    auto bit = [](bool on, std::uint32_t b) { return on ? b : 0u; };
    std::uint32_t value = bit(g.digi & g.uimask, wire::kAxstUi) |
                          bit(g.digi & g.eomask, wire::kAxstEo) |
                          bit(g.ctrlrflags & kCfSwLimits, wire::kAxstHome) |
                          bit(g.digi & g.homemask, wire::kAxstRefh);
    if (const std::uint32_t e = g.emergev; e != 0)  // no limit event: the usual case
        value |= bit(e & 0x15u, wire::kAxstLslh) | bit(e & 0x540u, wire::kAxstLsrh) |
                 bit(e & 0x2Au, wire::kAxstLsls) | bit(e & 0xA80u, wire::kAxstLsrs);
    UpdateBits(g.axst, kMask, value);
}

void SoftwareLimits(GdC& g) {
    g.lsswin = 0;
    if (!(g.ctrlrflags & kCfSwLimits)) return;
    const double x = g.dphist[1] + g.spadd + g.spoffs;
    if ((g.swlmask & 0x1u) && x < g.sllincr) g.lsswin |= 0x1u;
    if ((g.swrmask & 0x2u) && x > g.slrincr) g.lsswin |= 0x2u;
}

void InPosition(GdC& g, AXISCOM& ac, double e) {
    const bool in = (g.axst & wire::kAxstPe) && e <= g.ipwincr;
    UpdateBit(g.axst, wire::kAxstIp, in);
    SwitchOutputs(g, ac.doipbits, in);
}

// A member out of step with its group stops every axis at its stop deceleration.
void SyncStopAll() {
    const int n = AxisCount();
    for (int a = 0; a < n; ++a) {
        GdC& x = Axis(a);
        x.pcapndx = 0;
        RaiseError(wire::kErrorregSyncStop);
        switch_to_direct_mode(x);
        const wire::StopElement stop{wire::kOpStop, 0, SysData(a).sdec.incr};
        if (SpoolerPut(x, &stop, sizeof stop) == SpoolStatus::Ok) {
            SetBits(x.ctrlrflags, kCfSpoolRun);
            x.tv = 0.0;
        }
        ProfileAxisOf(a).sync.syncguard &= ~0x1u;
    }
}

void SyncStop(GdC& g) {
    const std::uint32_t both = wire::kAxstCl | wire::kAxstSaf;
    if ((CP().MODEREG & kModeregSyncStop) && (g.axst & both) == both &&
        (PAxis(g).sync.syncguard & 0x1u))
        SyncStopAll();
}

void EventFlags(const GdC& g) {
    static constexpr std::uint32_t kEventBits[7] = {0x1,         0x2,  0x4,   0x8 | 0x10,
                                                    0x20 | 0x40, 0x80, 0x8000};
    constexpr std::uint32_t kAnyEvent = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x8000;
    const std::uint32_t axst = g.axst;
    if ((axst & (kAnyEvent | wire::kAxstStall)) == 0) return;
    for (int e = 0; e < 7; ++e)
        if (axst & kEventBits[e]) CP().eventerr[e] = 1;
    if ((axst & wire::kAxstStall) && (SG().stallmpe & 1)) CP().eventerr[5] = 1;
}

void Step3(int n, GdC* axes, AXISCOM* data) {
    SpoolerSyncMonitor();
    CamStep(n, axes);
    ClearEventErrs();
    std::uint32_t moved = 0;
    const auto& shown = g_ownershown;
    for (int a = 0; a < n; ++a) {
        GdC& g = axes[a];
        AXISCOM& ac = data[a];
        const double e = std::fabs(static_cast<double>(g.perr));
        FollowingError(g, ac, e);
        StatusBits(g);
        SoftwareLimits(g);
        InPosition(g, ac, e);
        SyncStop(g);
        EventFlags(g);
        PublishRtData(g);
        moved |= QueueOrMotionChanged(g, a, shown);
    }
    PublishQueueOwners(n, axes, moved);
}

}  // namespace

void RotaryWrapDesired(GdC& g) {
    const double m = g.modrange;
    if (!(m > 0) || (g.dp < m && g.dp >= 0)) return;
    const double w = std::floor(g.dp / m) * m;
    g.dp -= w;
    g.psegstart -= w;
    for (int k = 1; k <= 10; ++k) g.dphist[k] -= w;
    g.dpdelay1 -= w;
    g.dpdelay2 -= w;
    if (g.gearon == 1) g.gearoffs -= w;
    g.pseqbase -= w;
    if (!(g.ctrlrflags & kCfWaitsPassed)) {
        g.tp -= w;
        g.pend -= w;
    }
    g.encoffs += w;
}

void CTRLRProfs() {
    const int n = AxisCount();
    // The records stay where they are for the whole sample.
    GdC* const axes = &Axis(0);
    AXISCOM* const data = &SysData(0);
    std::uint32_t taken = 0;
    const bool sync = AnyMasterSyncPosted();
    for (int a = 0; a < n; ++a) taken |= Step1(axes[a], data[a], a, sync);
    for (int a = 0; a < n; ++a) Step2(axes[a], data[a], g_paxes[static_cast<std::size_t>(a)]);
    Step3(n, axes, data);
    UpdateBit(CP().ERRORREG, wire::kErrorregLookAhead, SG().lahoverrun != 0);
    // The commands taken over are acknowledged; a bit set since the first step stays for the
    // next sample.
    if (taken != 0)
        std::atomic_ref<std::uint32_t>(SG().syncbits).fetch_and(~taken, std::memory_order_release);
    if (PositionCompensation* c = CompensationOf()) c->Compensate();
}

}  // namespace zmu::motion
