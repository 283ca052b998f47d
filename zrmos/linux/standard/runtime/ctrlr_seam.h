// Seam: the axis controllers (initialisation and reset, position loops, profile generators).
//
// The run-time calls these operations at the places the sample cycle, the special commands and
// start-up name; the axis-controller library replaces this file with its own implementation of
// the same functions. Until then the seam keeps the records in the state the run-time relies on
// (record initialisation, motor types, sync bits, configured-axis mask) and moves nothing.
#pragma once

#include <cstdint>

// Full reset of every axis record; the first run also allocates the spoolers.
void CTRLRReset();
// Re-initialises one axis.
void CTRLRInit_as(int axis);
// Re-initialises every configured axis, clears the sync word and the pending list.
void CTRLRInit();
// Releases the spooler memories.
void CTRLRFreeMemory();
// Position loops of all axes (one sample).
void CTRLRPids();
// Profile generators of all axes (one sample).
void CTRLRProfs();
// Hands a set-home position to the axis controller of `axis`.
void CTRLRShp_as(int axis, double value);
// Recomputes the event-error summary.
void CTRLRUpdateEventErrs();
// Clears the first two words of the spline state.
void SplineClearState();
