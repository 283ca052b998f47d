// The profile generator of the sample cycle and the spline state of the path interpolation.
//
// Filled by the profile generator and path interpolation of the axis controllers; until they
// are built no profile moves an axis: every sample the commands posted with the axes' sync bits
// are taken over and refused with a log line (the start of a listed position recording is
// taken), the sync word is cleared so that the posting context's wait ends, and the position
// recording of every axis takes its sample.
#pragma once

namespace zmu::motion {

// Profile generators of all axes (one sample, inside the sample cycle with zrmos_rt_mutex held).
void CTRLRProfs();
// Clears the first two words of the spline state.
void SplineClearState();

}  // namespace zmu::motion
