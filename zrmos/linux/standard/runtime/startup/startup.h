// Module load, start-up and shutdown: the module entries, the start-up routine `main` in its
// fixed order, the board check, the optional object lists, the interface-status check, the
// version and board messages, and the stop sequence.
#pragma once

#include <cstdint>

extern "C" {
// The module entry: start-up, then the EtherCAT master, the character device and the status
// tree. 0, or a negative error when start-up failed (nothing stays installed then).
int init_module();
// The module exit.
void cleanup_module();
}

namespace zmu::runtime {

namespace zrmos {
// The start-up routine; 0, or a negative error after ZRMOSTerminate(1).
int main(int argc, const char* const* argv, const char* const* envp);
}  // namespace zrmos

// 0 when the CPLD reports the board type 3; otherwise logs and gives 1.
int CheckTargetBoard();
void OptionsInit();
void ShowVersionId(int verbose);
void ShowMisc();
// The I/O reset handling in `ioflags`, decided by the PLD revisions of both I/O boards.
void ApplyIoResetHandling();
// Requests the pre-operational state for all EtherCAT slaves; the request's result.
int SetAllToPreop();
// Log function of the EtherCAT layer.
void mwMessage(int kind, std::int32_t vendor, std::int32_t product, std::int32_t value,
               const char* text1, const char* text2, const char* text3);

}  // namespace zmu::runtime
