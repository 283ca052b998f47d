// The values of an axis that both of its records for a host hold: the mailbox's axis record
// (command 85) and the device path's snapshot. They differ only in their layout and in the words
// after `ifs`, which each caller fills itself.
#pragma once

#include <cstdint>

#include "machine/mf.h"
#include "ground/records.h"
#include "machine/sysvar.h"

namespace zmu::runtime {

// System data of `axis` (`axiscom`) and the state of its `GdC`, positions in user units.
template <class Record>
void FillAxisSnapshot(std::int32_t axis, Record& r) {
    const zmu::wire::GdC& g = GdC[axis];
    const zmu::wire::AXISCOM& a = axiscom[axis];
    r.an = axis;
    r.kp = a.kp, r.ki = a.ki, r.kd = a.kd, r.kpl = a.kpl, r.kfca = a.kfca, r.kfcv = a.kfcv;
    r.jac = a.jac.val, r.jvl = a.jvl.val, r.jtvl = a.jtvl.val, r.jovr = g.jovr;
    r.hac = a.hac.val, r.hvl = a.hvl.val;
    r.rp = g.rp / g.rpfactor, r.dp = g.dp / g.dpfactor, r.tp = g.tp / g.tpfactor;
    r.dv = g.dv / g.dvfactor;
    r.sll = a.sll.val, r.slr = a.slr.val, r.ipw = a.ipw.val, r.mpe = a.mpe.val;
    r.sdec = a.sdec.val, r.gf = a.gf.val;
    r.mcp = g.mcp;
    r.axst = static_cast<std::int32_t>(g.axst);
    r.lsm = g.lsm;
    r.epc = SysGlobal->epc;
    r.digi = static_cast<std::int32_t>(g.digi);
    r.digo = static_cast<std::int32_t>(AxisDigoWord(GdC[axis]));
    r.ifs = static_cast<std::int32_t>(MFUpdateAsmsIfs(axis));
}

}  // namespace zmu::runtime
