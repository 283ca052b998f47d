// The axis controllers as the run-time calls them. The axis-controller library
// (zmu/motion/ctrlr.h) does the work; CtrlrBind tells it where the records are and which
// services of the run-time and its seams to call.
#pragma once

// Binds the axis-controller library (module start, before the boot configuration, which fills
// the spooler sizes).
void CtrlrBind();

// Full reset of every axis record; the first run allocates the spoolers. False when a spooler
// could not be allocated (the module is being stopped).
bool CTRLRReset();
void CTRLRInit_as(int axis);
void CTRLRInit();
void CTRLRFreeMemory();
void CTRLRPids();
void CTRLRShp_as(int axis, double value);
void CTRLRUpdateEventErrs();
