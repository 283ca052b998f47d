// The state of the sample cycle: stepped by the sample cycle (cycle/ndxr.*); the special
// commands (cycle/specialcmd.*) read it to wait for the running state and name the state the
// cycle goes on in after each command they execute.
#pragma once

namespace zmu::runtime {

// Cycle states: 1, 2, 3, 5, 4 start-up (reset) states; 12 and 13 lead into the cycle; 14 is the
// running state (13 and 15 run too); 0 leads to 12; any other value leads to 0.
enum : int {
    kNdxrLeadIn = 0,
    kNdxrReset = 1,
    kNdxrReadFlash = 2,
    kNdxrInitDevices = 3,
    kNdxrFetchReset = 4,
    kNdxrSendReset = 5,
    kNdxrEnter = 12,
    kNdxrFirstRun = 13,
    kNdxrRunning = 14,
    kNdxrRunning15 = 15,
};
extern volatile int NdxrStatus;

}  // namespace zmu::runtime
