// The character device "axrt" and the sysctl status tree "zrmos", registered after start-up and
// removed at unload, and the axis snapshot the device path serves to the dispatcher.
//
// The device is registered with the board kernel (zmu/board/chrdev.h), which the board program
// serves to the controller's own user space as a Unix socket (libaxrt): the same request
// numbers and records (zmu/wire/axrt.h). Its device mailbox buffer lies in the board window, so
// that a program maps it (request 11, region 1, then a mapping of that address) to put a host
// command's parameters in and read its replies; request 10 runs the command (`zrmos_mxi_command`).
// The status tree (statustree.cpp) is served by the board program's control socket and the tool
// `zrmosctl`.
#pragma once

#include <cstdint>

namespace zmu::board {
class Semaphore;
}

namespace zmu::runtime {

int axrt_init_module();
void axrt_cleanup_module();
int zrmos_register_sysctl();
void zrmos_unregister_sysctl();

// Module parameter: the major of the device; 0 lets the kernel choose (kept while loaded).
extern int axrt_major;
extern int axrt_irqenable;

// The semaphore of a board slot (request 3 takes and gives it), null for an empty slot.
zmu::board::Semaphore* axrt_board_semaphore(unsigned slot);

// The FPGA timer: the word at byte 0xF0F0 of the dual-port RAM window, counting at half the bus
// clock; 0 while the window is not mapped.
std::uint32_t ReadTimer();

}  // namespace zmu::runtime
