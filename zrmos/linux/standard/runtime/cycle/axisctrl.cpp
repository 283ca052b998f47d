/*
 * Hands every call unchanged to the function of the same name in zmu::motion; no state is kept
 * here, and the result of CTRLRReset is the library's own.
 */
#include "cycle/axisctrl.h"

#include "zmu/motion/ctrlr.h"
#include "zmu/motion/profile.h"

namespace zmu::runtime {

bool CTRLRReset() {
    return zmu::motion::CTRLRReset();
}
void CTRLRInit_as(int axis) {
    zmu::motion::CTRLRInit_as(axis);
}
void CTRLRInit() {
    zmu::motion::CTRLRInit();
}
void CTRLRFreeMemory() {
    zmu::motion::CTRLRFreeMemory();
}
void CTRLRPids() {
    zmu::motion::CTRLRPids();
}
void CTRLRProfs() {
    zmu::motion::CTRLRProfs();
}
void CTRLRShp_as(int axis, double value) {
    zmu::motion::CTRLRShp_as(axis, value);
}
void CTRLRUpdateEventErrs() {
    zmu::motion::CTRLRUpdateEventErrs();
}

}  // namespace zmu::runtime
