// The axis controllers as the run-time calls them. The axis-controller library
// (zmu/motion/ctrlr.h, zmu/motion/profile.h) does the work; BindSubsystems (bind.h) tells it
// where the records are and which services of the run-time to call.
#pragma once

namespace zmu::runtime {

// Full reset of every axis record; the first run allocates the spoolers. False when a spooler
// could not be allocated (the module is being stopped).
bool CTRLRReset();
void CTRLRInit_as(int axis);
void CTRLRInit();
void CTRLRFreeMemory();
void CTRLRPids();
void CTRLRProfs();
void CTRLRShp_as(int axis, double value);
void CTRLRUpdateEventErrs();

}  // namespace zmu::runtime
