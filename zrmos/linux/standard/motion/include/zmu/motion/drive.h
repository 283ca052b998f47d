// The drive layer of the axes whose drive sits on the field bus (the EtherCAT drives of the
// motor-type table), as the axis controllers see it. The run-time binds it to the task library's
// DS402 layer with DriveAttach.
//
// The sample cycle runs the drives in three steps: CTRLRDriveInputs reads the position of every
// drive axis in, the position loops (CTRLRPids) compute the set-points without calling the
// layer, and CTRLRDriveOutputs writes every drive axis's set-point out. So a sample crosses into
// the layer twice per drive axis. The loop requests (open, close) come from the axis commands
// and the profile generator, never from inside the loops.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::motion {

// What the axis controllers call of the drive layer. A null entry (test worlds) is skipped.
struct DriveLayer {
    // Position in: the drive's actual position into the axis record (`rp`, `rv` and the
    // encoder words), once per sample before the position loops.
    void (*ReadPosition)(wire::GdC& axis) = nullptr;
    // Set-point out: the axis's output word `mcp` (target position, velocity or torque by the
    // drive's mode) into the drive's process data, once per sample after the position loops,
    // and when a loop closes.
    void (*WriteSetPoint)(wire::GdC& axis) = nullptr;
    // The drive's state machine opens the loop (disable); `caller_holds_lock` non-zero: the
    // caller holds zrmos_rt_mutex.
    void (*OpenLoop)(wire::GdC& axis, int caller_holds_lock) = nullptr;
    // The drive's state machine closes the loop (enable).
    void (*CloseLoop)(wire::GdC& axis) = nullptr;
};

void DriveAttach(const DriveLayer& layer);
const DriveLayer& DriveLayerOf();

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
