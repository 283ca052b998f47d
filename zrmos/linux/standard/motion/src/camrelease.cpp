// The cam step of the sample and what follows when a cam lets go of its slave.
//
// The couplings come from the registry of couplings.h: each axis's coupling is stepped, and
// `AxisCoupling::Drives` tells which cam drives the axis after the step.
//
// An active cam writes its slave's set position and velocity (`dp`, `dv`) in every sample, and
// the axis takes no element meanwhile: between the cam's samples the idle profile carries the
// set position on at `dv`. When the cam stops driving the axis (its flags, its reset, another
// cam of the same slave that is a spindle compensation, a clean of the cam list, a freed handle)
// nothing writes `dv` again, and the axis would keep the cam's last velocity without limit. The
// step therefore remembers which cam drove each axis in the last sample; an axis that lost its
// cam while it still moves with its loop closed is braked from that velocity at its stop
// deceleration, and the stop is reported with the cam's number (ERRORREG 0x2 and the log). A
// slave that stands when its cam lets go (below kStandsBelow) is set to rest at once, silently: a
// cam switched off after its master stopped is no motion error. An axis whose loop an axis or
// system reset opened (which also zeroes `dv`) is left alone; another cam that takes the slave
// over drives it on, and so does a motion of the axis's spooler started in the tick the cam let
// go (a jog right after the cam's flags were cleared).
//
// A cam that begins to drive its slave (activated, or taking it over from another cam) starts
// its velocity memory at 0 from the slave's set position, so its first sample places the slave
// on the table in one step and its velocity memory holds half that step, halved again in every
// sample after. That echo is no motion of the slave: a cam let go soon after it began (a slave
// 7 mm off the table: 3.5 mm a sample) would otherwise brake the slave from metres a second
// over metres. The step remembers the echo of each driven axis; at the let-go the echo
// goes from the velocity, and from the idle step that carried it once, before the slave rests
// or brakes from the velocity it followed its master with.
#include <cmath>

#include "profile_internal.h"
#include "zmu/motion/couplings.h"
#include "zmu/board/log.h"

namespace zmu::motion::detail {

namespace {

// Below this velocity (increments per sample) the slave stands. A cam whose master stands halves
// its velocity memory in every sample, so the velocity only nears 0: 1 mm/s of a slave of 4000
// increments per mm is 4 increments a sample, below this bound 12 samples after its master
// stopped. A thousandth of an increment a sample moves the axis by one increment in a second;
// setting it to rest at once leaves a set-point step below the increment.
constexpr double kStandsBelow = 0.001;

// Whether a motion of the axis's spooler runs or waits to run: a jog or move that the cam's
// former slave was given in the tick the cam let go. It owns the axis from its start and takes
// over from the velocity it finds.
bool NewMotionOwns(const GdC& g) {
    return (g.ctrlrflags & kCfSpoolRun) != 0 && (g.nspooled > 0 || g.spop != wire::kOpNone);
}

using CamDriver = ProfileGlobals::CamDriver;

void BrakeReleasedSlave(GdC& g, const CamDriver& last) {
    if (!(g.axst & wire::kAxstCl) || NewMotionOwns(g)) return;
    g.dp -= last.placing * g.jovr;
    g.dv -= last.placing;
    const std::int32_t cam = last.cam;
    if (std::fabs(g.dv) < kStandsBelow) {
        g.dv = 0.0;
        g.tv = 0.0;
        return;
    }
    const double per_second = SG().timefactor[0] > 0 ? 1.0 / SG().timefactor[0] : 0.0;
    const double factor = PositionFactor(g);
    const double velocity = factor != 0 ? g.dv / factor * per_second : g.dv;
    // Elements queued on the slave's stopped spooler (a paused run's, the host's) are no part of
    // the cam's motion: the axis brakes where it stands and they stay queued, unstarted. A stop
    // queued behind them would start them first.
    const double decel = SysData(AxisOf(g)).sdec.incr;
    const bool queued = g.nspooled > 0;
    if (queued) BrakeBeforeQueued(g, decel);
    const wire::StopElement e{wire::kOpStop, 0, decel};
    if (queued || SpoolerPut(g, &e, sizeof e) == SpoolStatus::Ok) {
        if (!queued) SetBits(g.ctrlrflags, kCfSpoolRun);
        board::printk(KERN_WARNING
                      "A%i: cam %i let go of the axis moving at %.3f units/s: brought to rest at "
                      "its stop deceleration\n",
                      AxisOf(g) + 1, cam, velocity);
    } else {
        // No room for the stop: the axis stands at once rather than running on.
        g.dv = 0.0;
        g.tv = 0.0;
        board::printk(KERN_WARNING
                      "A%i: cam %i let go of the axis moving at %.3f units/s: stopped at once, "
                      "its spooler takes no stop\n",
                      AxisOf(g) + 1, cam, velocity);
    }
    RaiseError(kErrorregEndedMoving);
}

}  // namespace

void CamStep(int n, GdC* axes) {
    const bool bound = AnyCouplingBound();
    if (bound)
        for (int a = 0; a < n; ++a)
            if (AxisCoupling* c = CouplingOf(axes[a].an)) c->Step(axes[a]);
    ProfileGlobals& p = PGlobals();
    if (!bound && p.camdriven == 0) return;
    p.camdriven = 0;
    for (int a = 0; a < n && a < kAxisRecords; ++a) {
        const std::int32_t now = bound ? CouplingDriving(a, nullptr) : -1;
        CamDriver& last = p.camdriver[static_cast<std::size_t>(a)];
        if (last.drives && now < 0) BrakeReleasedSlave(axes[a], last);
        if (last.drives != (now >= 0)) OwnersChanged(axes[a]);
        const bool began = now >= 0 && (!last.drives || last.cam != now);
        const double placing = began ? axes[a].dv : last.placing * 0.5;
        last = {now >= 0, now, now >= 0 ? placing : 0.0};
        if (now >= 0) ++p.camdriven;
    }
}

}  // namespace zmu::motion::detail
