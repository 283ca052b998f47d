// Opening and closing the position loop of an axis.
#include "ctrlr_internal.h"
#include "zmu/motion/drive.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The digital-output word of the axis (its own or the one it shares), or null.
std::uint32_t* OutputWord(GdC& g) {
    const std::span<std::byte> window = Window();
    return window.empty() ? nullptr : g.digoptr.resolve(window);
}

void SwitchOutputs(GdC& g, std::uint32_t bits, bool on) {
    if (bits == 0) return;
    if (std::uint32_t* word = OutputWord(g)) {
        if (on)
            SetBits(*word, bits);
        else
            ClearBits(*word, bits);
    }
}

// Opening the loop while the gear master offers its set-point keeps the slaves where they are:
// the master's last set-point becomes its offset.
void DropGearSetPoint(GdC& g) {
    if (g.gearon != 1) return;
    g.gearon = 0;
    g.gearoffs = g.dphist[1] + g.spoffs - g.gearoffs;
}

}  // namespace

void OpenLoop(GdC& g, AXISCOM& ac, int reason) {
    const MotorType& mt = MotorTypeOf(g);
    g.spblk = 0;
    g.mcpmode = 0;
    if (InGroup(mt, kSwLimitsAfterHome)) ClearBits(g.ctrlrflags, kCfSwLimits);
    if (InGroup(mt, kEtherCatDrive)) {
        // The drive opens the loop; the change is pending until it has followed.
        if (g.axst & wire::kAxstCl) {
            SetBits(g.axst, wire::kAxstClosing);
            ClearBits(g.axst, wire::kAxstCl);
            if (Drive* d = DriveOn(AxisOf(g))) d->OpenLoop(g, reason);
        }
    } else if (InGroup(mt, kEtherCatAxis)) {
        ClearBits(g.axst, wire::kAxstCl | wire::kAxstClosing);
    } else {
        ClearBits(g.axst, wire::kAxstCl | wire::kAxstClosing);
        {
            RtLock lock(reason == 0);
            SwitchOutputs(g, ac.dopaebits, false);
        }
        ClearBits(g.ctrlrflags, kCfDriveEnabled);
    }
    DropGearSetPoint(g);
}

void CloseLoop(GdC& g, AXISCOM& ac, int code) {
    const MotorType& mt = MotorTypeOf(g);
    if (g.ctrlrflags & kCfHeld) return;

    if (InGroup(mt, kEtherCatAxis)) {
        if (mt.loop == Loop::Csp) {
            StdFilterCSP(g);  // the target that keeps the drive where it is
            if (Drive* d = DriveOn(AxisOf(g))) d->WriteSetPoint(g);
        }
        if (CP().ecstate & 0x3) return;
        if (g.ecstatereq != 0) {
            board::printk(KERN_WARNING "Close Loop rejected because pending command %i!\n",
                          g.ecstatereq);
            return;
        }
        if (SG().ecaxisreq & g.syncbit) {
            board::printk(KERN_WARNING "Close Loop rejected because pending command %i!\n", 0);
            return;
        }
    } else {
        RtLock lock;
        SwitchOutputs(g, ac.dopaebits, true);
        SetBits(g.ctrlrflags, kCfDriveEnabled);
    }
    if (g.axst & wire::kAxstCl) return;

    g.aoflags &= ~0x1u;
    g.syncflags = 0;
    g.aocount = 0;
    g.aokind = 0;
    ClearStdFilter(g, ac);
    DropGearSetPoint(g);

    {
        RtLock lock;
        ClearSpooler(g, 1);
        SetBits(g.axst, wire::kAxstClosing);
        const double p = g.rp - g.spoffs;
        g.dir = g.sscale = 1.0;
        if (code == 2004) {
            // Keep moving at the measured velocity: the history describes that motion.
            const double v = g.rv;
            g.dv = g.vend = v;
            g.dphist[1] = p;
            for (int k = 2; k < 12; ++k) g.dphist[k] = g.dphist[k - 1] - v;
            g.vff = g.vff2 = v * g.jovr;
        } else {
            g.dv = g.vend = 0.0;
            for (int k = 1; k < 12; ++k) g.dphist[k] = p;
        }
        if (mt.loop == Loop::Csp) StdFilterCSP(g);
        g.encoffsclose = g.encoffs;
        g.tv = g.dv;
        g.dp = g.tp = g.pend = g.dphist[1];
        g.dphist[0] = g.dphist[1] + g.dv;
        g.dpdelay = g.dpdelay1 = g.dpdelay2 = g.dphist[1];
        g.mpecount = 0;
    }

    g.emergev = 0;
    g.refmask = 0;
    if (InGroup(mt, kSwLimitsAfterHome)) ClearBits(g.ctrlrflags, kCfSwLimits);

    if (InGroup(mt, kEtherCatDrive)) {
        CloseLoopStdFilter(g, ac);
        if (Drive* d = DriveOn(AxisOf(g))) d->CloseLoop(g);  // its state machine finishes the close
        return;
    }
    CloseLoopStdFilter(g, ac);
    RtLock lock;
    SetBits(g.axst, wire::kAxstCl);
    ClearBits(g.axst, wire::kAxstClosing);
    // An encoder offset that changed while closing (rotary wrap) moves the real position along.
    const double d = g.encoffs - g.encoffsclose;
    g.rp += d;
    g.stallref += d;
    g.encoffsclose = 0.0;
}

void CTRLRShp_as(int axis, double position) {
    if (axis < 0 || axis >= kAxisRecords) return;
    GdC& g = Axis(axis);
    g.dphist[0] = position - g.spoffs;
    ShpStdFilter(g, SysData(axis));
    SetBits(g.ctrlrflags, kCfSwLimits);
}

void ctrlrOL(GdC& g) {
    OpenLoop(g, SysData(AxisOf(g)), 1);
}

void OL_fromHP(int /*reason*/, int axis) {
    if (axis < 0 || axis >= kAxisRecords) return;
    GdC& g = Axis(axis);
    OpenLoop(g, SysData(axis), 1);
    ClearBits(g.ctrlrflags, kCfOlStep);
    g.mcp = 0;
}

}  // namespace zmu::motion
