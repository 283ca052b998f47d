#include "cycle/controllerreset.h"

#include "board/boarddev.h"
#include "board/leds.h"
#include "drivers/encoder.h"
#include "ground/records.h"
#include "zmu/motion/ctrlr.h"

namespace zmu::runtime {

namespace {

// Between two spooler allocations of the first reset: the allocation of every axis's block
// takes longer than the watchdogs wait.
void ToggleWatchdogs() {
    EpmResetWdog();
    EpmToggleWdogMIC706();
}

}  // namespace

bool ControllerReset() {
    const int first = zmu::motion::CtrlrFirstReset() ? 1 : 0;
    LedsOff();
    SysGlobalInit(first);
    GdCInit(first);
    gcncpInit(first);
    OtherInit();
    FillReadRpTable();
    return zmu::motion::CTRLRReset(&ToggleWatchdogs);
}

void ControllerInit() {
    zmu::motion::CTRLRInit();
    NdxrCmdPending = {};
}

}  // namespace zmu::runtime
