// What couples an axis to something else: the interface of the axis controllers that a coupling
// object implements, and the registry of the coupling that drives each axis.
//
// The profile generator does not know where a coupling comes from. An object that drives a
// slave axis (an electronic cam of the object interface: `zmu::tasks::ElCamObj`) implements
// AxisCoupling and registers itself on its slave with CouplingBind where it takes the slave
// (its flags written active), and lets go with CouplingUnbind where it stops, is reset, cleaned
// or freed. In every sample the cam step (camrelease.cpp) asks the registry: for each axis with a
// coupling, step it; then, for the axis that a coupling no longer drives, bring it to rest.
//
// Couplings that add to the real positions of their axes at the end of the sample (spindle
// compensation) run as one set: the owner of the set (the cam list, `zmu::tasks::ListElCamObj`)
// implements PositionCompensation and registers it with CompensationBind where it is created.
//
// The registry is written under the object interface's lock and read by the sample cycle under
// zrmos_rt_mutex: every entry is an atomic pointer, and the count of bound entries is raised
// before an entry is set and lowered after it was cleared, so a count of 0 means that no axis has
// a coupling to step.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::motion {

class AxisCoupling {
  public:
    // One sample of the slave axis, after the profiles of every axis: the coupling writes the
    // slave's set position and velocity (`dp`, `dv`), or leaves the axis alone while it does
    // not drive it.
    virtual void Step(wire::GdC& slave) = 0;
    // The number that names the coupling (the cam's index) while it drives the velocity of
    // `axis`, with its master axis in `master` (when not null); -1 while it does not (it is not
    // active, or only adds to the axis as a spindle compensation does).
    virtual std::int32_t Drives(int axis, std::int32_t* master) const = 0;
    // The reset of the slave axis: a coupling that drives it stops and lets go of it
    // (CouplingUnbind); otherwise nothing.
    virtual void AxisReset(wire::GdC& slave) = 0;

  protected:
    ~AxisCoupling() = default;
};

class PositionCompensation {
  public:
    // The end of the sample, after every axis's profile and coupling: the compensations are
    // added to the real positions of their axes.
    virtual void Compensate() = 0;

  protected:
    ~PositionCompensation() = default;
};

// Registers `coupling` on `axis` (0 .. kMaxAxes-1; others are ignored) in place of the one
// before; null clears the entry.
void CouplingBind(int axis, AxisCoupling* coupling);
// Clears the entry of `axis` if it still holds `coupling` (another that took the axis since
// stays).
void CouplingUnbind(int axis, const AxisCoupling* coupling);
// The coupling registered on `axis`, or null.
AxisCoupling* CouplingOf(int axis);
// Whether any axis may have a coupling (false: the cam step of the sample is left out).
bool AnyCouplingBound();
// The coupling that drives `axis` (AxisCoupling::Drives of its entry), or -1.
std::int32_t CouplingDriving(int axis, std::int32_t* master);

// Registers the set of position compensations (null: none).
void CompensationBind(PositionCompensation* set);
PositionCompensation* CompensationOf();

}  // namespace zmu::motion
