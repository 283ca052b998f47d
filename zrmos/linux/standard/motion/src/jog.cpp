// Jog commands: direct mode, one jog or stop element, the spooler started at once.
#include "zmu/motion/jog.h"

#include "profile_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/transformation.h"

namespace zmu::motion {

using namespace detail;

namespace {

// Values below 1e-100 in magnitude count as 0.
double Tiny0(double v) {
    return std::fabs(v) < 1e-100 ? 0.0 : v;
}

// The bound is the number of axis records, not AxisCount(). The commands skip an index outside it
// and carry on with the rest of the list.
bool IsAxis(std::int32_t a) {
    return a >= 0 && a < kAxisRecords;
}

// A jog the axis cannot run: no element, and `pe` so that a waiting caller sees it finished.
void Refuse(GdC& g, const char* command, const char* why) {
    board::printk(KERN_WARNING "A%i: %s refused: %s\n", AxisOf(g) + 1, command, why);
    SetBits(g.axst, wire::kAxstPe);
}

// The ramp values of a jog element: all of them must be positive and finite (a value that is
// not a number fails like a zero one).
struct Ramp {
    double acc, dec, vmax;
};
bool Positive(double v) {
    return v > 0 && std::isfinite(v);
}
// Only the first failing value is logged. Callers ask before WriteJog, so a refused axis keeps its
// spooler content, tp and tv.
bool Runnable(GdC& g, const char* command, const Ramp& r) {
    if (!Positive(r.acc)) {
        Refuse(g, command, "no acceleration");
        return false;
    }
    if (!Positive(r.dec) || !Positive(r.vmax)) {
        Refuse(g, command, !Positive(r.dec) ? "no deceleration" : "no velocity");
        return false;
    }
    return true;
}

// Direct mode, the element, the spooler running. The caller holds zrmos_rt_mutex.
void WriteJog(GdC& g, const wire::JogElement& e) {
    switch_to_direct_mode(g);
    SpoolerPut(g, &e, sizeof e);
    // The run flag comes last, so the spooler is not started before its element is in.
    SetBits(g.ctrlrflags, kCfSpoolRun);
}

// posscale only switches the scaling on; the factor is posscalef. With the -1.0 that InitAxis
// sets, 10 becomes -10, while a posscale of 0 leaves it at 10.
double UserPosition(const GdC& g, double v) {
    return g.posscale != 0 ? v * g.posscalef : v;
}

double Sign(double x) {
    return x >= 0 ? 1.0 : -1.0;
}

// The home searches to the left (sign -1) and right (+1).
std::int32_t HomeSearch(std::int32_t n, const std::int32_t* axes, double sign) {
    const std::int32_t op = sign < 0 ? wire::kOpJogHomeLeft : wire::kOpJogHomeRight;
    const char* name = sign < 0 ? "jhl" : "jhr";
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i]) || CamRefuses(axes[i], name)) continue;
        GdC& g = Axis(axes[i]);
        const AXISCOM& ac = SysData(axes[i]);
        TransformationJogChange(axes[i]);
        // One home acceleration serves both ramps, so a bad value is reported as "no
        // acceleration".
        const Ramp r{ac.hac.incr, ac.hac.incr, ac.hvl.incr};
        if (!Runnable(g, name, r)) continue;
        RtLock lock;
        // The far target makes the search open-ended: from dp = 1000 a left search aims at
        // -999999999000. dp is read under the lock, together with writing the element.
        const double target = g.dp + sign * 1e12;
        WriteJog(g, {op, CP().MODEREG, r.acc, r.dec, r.vmax, r.vmax, target});
        g.tp = target;
        g.tv = sign * r.vmax;
    }
    return 0;
}

// Accelerating or braking: the acceleration runs down to 0 at the ramp's jerk.
void CutRamp(GdC& g) {
    g.profstate = kProfBrake;
    const double a = g.pacc, j = g.scjerk;
    // h is the time until the acceleration reaches 0. With pacc 10, scjerk 100, pvel 5 and ppos 2,
    // h is 0.1, v_end 5.5 and s_end about 2.533. Without jerk h is 0 and the segment ends at the
    // present point.
    const double h = j != 0 ? a / j : 0.0;
    const double s_end = g.ppos + g.pvel * h + a * h * h / 2 - j * h * h * h / 6;
    const double v_end = g.pvel + a * h - j * h * h / 2;
    g.scrise = g.scconst = g.ptime;
    g.scend = g.ptime + h;
    g.scendpos = s_end;
    g.scendvel = g.vend = v_end;
    g.scrisepos = g.pstart;
    // Taken before len is overwritten. len, jdist and tp must shrink by the same stretch: len 10,
    // s_end 4, dir -1 and sscale 2 give cut 6, so jdist rises by 6 and tp by 12.
    const double cut = g.len - s_end;
    g.len = s_end;
    g.jdist -= cut * g.dir;
    g.tp -= cut * g.dir * g.sscale;
    g.tv = v_end * g.dir * g.sscale;
    // The mean slope over the whole shortened segment, from vstart at time 0 to v_end at ptime +
    // h.
    g.dec = (v_end - g.vstart) / (g.ptime + h);
}

// At constant velocity: the segment ends where the axis is.
void CutPlateau(GdC& g) {
    const double cut = g.len - g.ppos;
    g.len = g.ppos;
    // There is no acceleration to run down, so the segment ends at the present speed, not at
    // standstill.
    g.vend = g.pvel;
    g.jdist -= cut * g.dir;
    g.tp -= cut * g.dir * g.sscale;
    g.tv = g.pvel * g.dir * g.sscale;
    g.scend = g.scrise = g.scconst = g.ptime;
    g.scendpos = g.ppos;
    g.scendvel = g.pvel;
    g.scrisepos = g.pstart;
}

// True only if the segment was cut. Home and index jogs are not in the list and stay uncut, as
// does everything while the jerk bit of MODEREG is clear.
bool AccStop(GdC& g) {
    const std::int32_t op = g.spmop;
    if (!(op == wire::kOpStop || op == wire::kOpJogRelative || op == wire::kOpJogAbsolute) ||
        !(CP().MODEREG & kModeregJerk))
        return false;
    if (g.profstate == kProfConstant) {
        CutPlateau(g);
        return true;
    }
    // CutRamp itself sets kProfBrake, so a further call during the run-down works the end out
    // again from the current state.
    if (g.profstate == kProfAccel || g.profstate == kProfBrake) {
        CutRamp(g);
        return true;
    }
    return false;
}

}  // namespace

std::int32_t MFjr(std::int32_t n, const std::int32_t* axes, const double* values) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i]) || CamRefuses(axes[i], "jr")) continue;
        GdC& g = Axis(axes[i]);
        const AXISCOM& ac = SysData(axes[i]);
        // Scaling comes before the subtraction. The outer Tiny0 turns a leftover of rounding into
        // an exact 0, which the next line skips without an element or a message.
        const double v =
            Tiny0(UserPosition(g, Tiny0(values[i])) - TransformationJogChange(axes[i]));
        if (v == 0) continue;
        const Ramp r{ac.jac.incr, g.jdec.incr, ac.jvl.incr};
        if (!Runnable(g, "jr", r)) continue;
        // Taken per axis and released at the end of each pass, so the axes of one command do not
        // start under a single lock.
        RtLock lock;
        const double d = v * PositionFactor(g);
        WriteJog(g, {wire::kOpJogRelative, 0, r.acc, r.dec, r.vmax, ac.jtvl.incr, d});
        // Relative jogs add up: from tp = 100, two jogs of 50 lead to 150 and then 200.
        g.tp += d;
        g.tv = ac.jtvl.incr * Sign(d);
    }
    return 0;
}

std::int32_t MFja(std::int32_t n, const std::int32_t* axes, const double* values) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i]) || CamRefuses(axes[i], "ja")) continue;
        GdC& g = Axis(axes[i]);
        const AXISCOM& ac = SysData(axes[i]);
        // Unlike in MFjr, 0 is a valid target here and is not skipped.
        const double v = UserPosition(g, Tiny0(values[i]));
        const Ramp r{ac.jac.incr, g.jdec.incr, ac.jvl.incr};
        if (!Runnable(g, "ja", r)) continue;
        // Called only once the ramp has passed, and its result is not needed because the target is
        // absolute.
        TransformationJogChange(axes[i]);
        RtLock lock;
        const double target = v * PositionFactor(g);
        WriteJog(g,
                 {wire::kOpJogAbsolute, CP().MODEREG, r.acc, r.dec, r.vmax, ac.jtvl.incr, target});
        g.tp = target;
        g.tv = ac.jtvl.incr * Sign(target - g.dp);
    }
    return 0;
}

std::int32_t MFjhi(std::int32_t n, const std::int32_t* axes, const double* values) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i]) || CamRefuses(axes[i], "jhi")) continue;
        GdC& g = Axis(axes[i]);
        const AXISCOM& ac = SysData(axes[i]);
        // The index distance does not go through UserPosition; only PositionFactor scales it.
        const double v = Tiny0(values[i]);
        if (v == 0) continue;
        const Ramp r{ac.hac.incr, ac.hac.incr, ac.hvl.incr};
        if (!Runnable(g, "jhi", r)) continue;
        RtLock lock;
        const double d = v * PositionFactor(g);
        WriteJog(g, {wire::kOpJogIndex, 0, r.acc, r.dec, r.vmax, 0.0, d});
        g.tp += d;
        g.tv = 0.0;
    }
    return 0;
}

std::int32_t MFjhl(std::int32_t n, const std::int32_t* axes) {
    return HomeSearch(n, axes, -1.0);
}

std::int32_t MFjhr(std::int32_t n, const std::int32_t* axes) {
    return HomeSearch(n, axes, +1.0);
}

// Neither CamRefuses nor Runnable is asked, so a stop is also written for an axis that would
// refuse a jog.
std::int32_t MFjs(std::int32_t n, const std::int32_t* axes) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i])) continue;
        GdC& g = Axis(axes[i]);
        TransformationJogChange(axes[i]);
        RtLock lock;
        SpoolerSyncRemoveEntry(g);
        g.pcapndx = 0;
        switch_to_direct_mode(g);
        const wire::StopElement e{wire::kOpStop, 0, SysData(axes[i]).sdec.incr};
        SpoolerPut(g, &e, sizeof e);
        SetBits(g.ctrlrflags, kCfSpoolRun);
    }
    return 0;
}

// Returns the syncbit of each valid axis that could not be cut; 0 means none was left over. With
// the syncbit from InitAxis, an uncut axis index 2 gives 0x4.
std::uint32_t MFaccstop(std::int32_t n, const std::int32_t* axes) {
    std::uint32_t uncut = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!IsAxis(axes[i])) continue;
        GdC& g = Axis(axes[i]);
        RtLock lock;
        if (!AccStop(g)) uncut |= g.syncbit;
    }
    return uncut;
}

}  // namespace zmu::motion
