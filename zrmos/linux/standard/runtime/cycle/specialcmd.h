// Special commands: the hand-over of work from a command context (host command, system-variable
// write, task instruction, the task timer) to the sample cycle, through the one slot in
// `SysGlobal` (`speccmd`, `specaxis`, `specval`). A poster writes the parameters, then the code,
// and waits until the running sample has executed the command and cleared the code.
#pragma once

#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::runtime {

// Codes the sample cycle executes.
enum : std::int32_t {
    kSpecWriteRp = 7,
    kSpecSetHome = 9,
    kSpecResetAxis = 33,
    kSpecResetSystem = 34,
    kSpecWriteLp = 101,
    kSpecWriteAux = 106,
    kSpecResetErrorStatus = 107,
    kSpecResetEncoderFlags = 108,
    kSpecWriteLpndx = 110,
    kSpecBurnParams = 136,
    kSpecBurnSecureParams = 1007,
    kSpecSdiReset = 1009,
    kSpecClear = 1010,
    kSpecWaitForSample = 2077,
};

// Longest time a poster or a state wait waits for the sample cycle (board time).
inline constexpr std::int64_t kSampleCycleWaitLimitNs = 5'000'000'000;

// Posts `code` and waits: 0 when the cycle has executed it, 2 when a sample interrupt is
// pending (that sample executes it), -1 when the cycle did not take it within the wait limit
// (logged; the code is withdrawn).
int SpecNdxrCmd(std::int32_t code);
// Posts `code` from the sample cycle itself, without parameters and without a wait: the next
// running sample executes it.
void PostSpecialCommand(std::int32_t code);
// A posted code is waiting for the sample cycle.
bool SpecialCommandPending();

int NDXRwrrp(std::int32_t axis, double pos);
int NDXRshp(std::int32_t axis, double pos);
int NDXRra(std::int32_t axis);
// The whole system's reset. It, the flash writes NDXRburnaplpar and NDXRburnsecureparams return
// once the reset sequence they start has ended (0; -1 past the wait limit); a task's step and
// the interrupt threads do not wait for the sequence (the state wait's own rule).
int NDXRrs();
int NDXRwrlp(std::int32_t axis, double pos);
int NDXRwraux(std::int32_t axis, double pos);
int NDXRrasms(std::int32_t axis);
int NDXRrdigi(std::int32_t axis);
int NDXRwrlpndx(std::int32_t axis, double pos);
int NDXRburnaplpar();
int NDXRburnsecureparams(std::int32_t param);
int WaitForSample();

// Waits until the sample cycle is in its running state 14: 0 then; -1 at once for a caller of
// real-time priority 50 or above (kernel priority below 50), or when the limit passed (logged).
int NdxrWaitForStateComCycl();

void NDXRConfigCheck();
void NDXRResetTimers();

// Executes the posted special command inside a running sample; returns the next cycle state.
int ExecuteSpecialCommand();

// The position a set-home command hands to the axis's encoder: the home position plus the axis's
// home offset; EtherCAT drives and terminals take the home position alone.
double SetHomeEncoderPosition(const zmu::wire::GdC& axis, double value);

}  // namespace zmu::runtime
