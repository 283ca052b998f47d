// Seam: the profile generators and the spline state (the motion issues of profiles, spoolers
// and paths replace this file). Until then no profile moves an axis.
#pragma once

// Profile generators of all axes (one sample).
void CTRLRProfs();
// Clears the first two words of the spline state.
void SplineClearState();
