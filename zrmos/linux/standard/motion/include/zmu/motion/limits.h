// Limit switches and emergency stops: the position loop calls these when a hardware or software
// limit of an axis is reached (the stop modes TOM, SMA, SMD of the axis's system data) and when
// the events clear. The events are the bits of `emergev`: left hardware SMA 0x1, software SMA
// 0x2, hardware TOM 0x4, software TOM 0x8, hardware SMD 0x10, software SMD 0x20; the right side's
// six bits are the same shifted by 6. All run in the sample cycle under zrmos_rt_mutex.
#pragma once

#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"

namespace zmu::motion {

void CtrlrEmerg_LsHw(wire::GdC& axis);     // a hardware limit input is active
void CtrlrEmerg_LsSw(wire::GdC& axis);     // a software limit is passed
void CtrlrEmerg_LsClr(wire::GdC& axis);    // latched events: release those that cleared
void CtrlrEmerg_LsSma(wire::GdC& axis);    // SMA: hold the set-point at the limit
void CtrlrEmerg_LsTomHw(wire::GdC& axis);  // TOM at a hardware limit: cut the output
void CtrlrEmerg_LsTomSw(wire::GdC& axis);  // TOM at a software limit
// Called by the profile generator: the reference input of a home or index search is active,
// and an SMD stop (brake at the stop deceleration) is pending.
void CtrlrEmerg_RefSw(wire::GdC& axis, wire::AXISCOM& sysdata);
void CtrlrEmerg_LsSmd(wire::GdC& axis, wire::AXISCOM& sysdata);

}  // namespace zmu::motion
