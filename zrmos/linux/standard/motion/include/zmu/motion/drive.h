// The drives of the axes whose drive sits on the field bus (the EtherCAT drives of the
// motor-type table), as the axis controllers see them. A drive object derives from `Drive` and
// registers itself on its axis where it is bound (the task library's DS402 drives); an axis
// without a registered drive is skipped.
//
// The sample cycle runs the drives in three steps: CTRLRDriveInputs reads the position of every
// drive axis in, the position loops (CTRLRPids) compute the set-points without calling a drive,
// and CTRLRDriveOutputs writes every drive axis's set-point out. So a sample crosses into the
// drive twice per drive axis. The loop requests (open, close) come from the axis commands and
// the profile generator, never from inside the loops.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::motion {

// What the axis controllers call of an axis's drive.
class Drive {
  public:
    Drive() = default;
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    virtual ~Drive() = default;

    // Position in: the drive's actual position into the axis record (`rp`, `rv` and the
    // encoder words), once per sample before the position loops.
    virtual void ReadPosition(wire::GdC& axis) = 0;
    // Set-point out: the axis's output word `mcp` (target position, velocity or torque by the
    // drive's mode) into the drive's process data, once per sample after the position loops,
    // and when a loop closes.
    virtual void WriteSetPoint(wire::GdC& axis) = 0;
    // The drive's state machine opens the loop (disable); `caller_holds_lock` non-zero: the
    // caller holds zrmos_rt_mutex.
    virtual void OpenLoop(wire::GdC& axis, int caller_holds_lock) = 0;
    // The drive's state machine closes the loop (enable).
    virtual void CloseLoop(wire::GdC& axis) = 0;
};

// The drive of axis `axis` (0 .. kAxisRecords-1; others are ignored); it replaces the one
// registered before. Unregistering removes `drive` only while it is the axis's drive.
void RegisterDrive(int axis, Drive& drive);
void UnregisterDrive(int axis, const Drive& drive);
// The registered drive of an axis, null for none.
Drive* DriveOn(int axis);

// The position source (`enctab`) whose reader is the drive layer's position in.
inline constexpr std::int32_t kDrivePositionSource = 12;

// The sample cycle's drive steps over axes 0 .. `axes`-1: the position in of every axis that
// reads its position from its drive, and the set-point out of every axis whose motor output is
// its drive.
void CTRLRDriveInputs(int axes);
void CTRLRDriveOutputs(int axes);

// The set-point filter of an axis whose drive closes the position loop (cyclic synchronous
// position): the following error `perr` against the set-point delayed by `mpedelay` half
// samples (the drive's transport delay), the gear position `spadd`, and the drive's 32-bit target
// position, kept as the output word `mcp` (modulo 2^32) and returned. A set-point that is not a
// number keeps the last target. In position simulation (MODEREG) `rp` follows the set-point.
std::int32_t StdFilterCSP(wire::GdC& axis);

}  // namespace zmu::motion
