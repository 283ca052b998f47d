/* libaxrt: the character device "axrt" for the controller's own user-space programs.
 *
 * The device of card N is a Unix socket of the board program ("dev/axrt" in the card's state
 * directory, $XDG_STATE_HOME/zmu/card<N>). A handle is one open file of the device: its requests
 * are the device's ioctl requests with the same numbers and records; a mapping hands out memory
 * of the board by its physical address (the addresses request 11 gives), shared with the board.
 *
 * A host command through the device: map the device mailbox buffer (request 11, region 1; the
 * command data from byte 4, the result word at byte 102404, the reply data from 102408, by the
 * mailbox's alignment rule), put the parameters in, run request 10 with the command number, read
 * the result word and the replies.
 *
 * Every function returns 0 or a count on success and a negative error number otherwise (-EFAULT
 * for a null record where the request copies one, -ENOTTY for a request the device does not
 * know, the device's own errors).
 */
#ifndef AXRT_H
#define AXRT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AXRT_BOARD_INFO 0x40446b01u /* int32[17] out */
#define AXRT_BUSY_WAIT 0x80046b02u  /* int32 in: microseconds */
#define AXRT_SEMAPHORE 0xc0046b03u  /* int32 in/out */
#define AXRT_TIMER_RUNS 0x40046b04u /* int32 out */
#define AXRT_TIME_CHECK 0xc0106b05u /* int32[4] in/out: time, slot, set, result */
#define AXRT_INT_IN 0x80046b06u     /* int32 in */
#define AXRT_COMMAND 0xc0086b0au    /* int32[2] in/out: command, result */
#define AXRT_REGION 0xc00c6b0bu     /* int32[3] in/out: region, address, size */

#define AXRT_REGION_MEMORY_POOL 0
#define AXRT_REGION_DEVICE_BUFFER 1
#define AXRT_REGION_DUAL_PORT_RAM 2
#define AXRT_REGION_REGISTERS 3
#define AXRT_REGION_SCANNER 4
#define AXRT_REGION_ELCAM 5

#define AXRT_RESULT_OFFSET 102404
#define AXRT_COMMAND_DATA_OFFSET 4
#define AXRT_REPLY_DATA_OFFSET 102408

/* Opens minor `minor` of the device of card `card`: a handle (>= 0) or a negative error number
 * (-ENOENT when the board program serves no device, -ENOMEM for a minor of 16 or more, -ENODEV
 * for a minor without a board). */
int axrt_open(unsigned card, unsigned minor);
/* The same with the socket's path. */
int axrt_open_socket(const char* path, unsigned minor);
/* Releases the open file. */
int axrt_close(int handle);
/* One request: `record` holds the request's record (its size is in the request number). */
int axrt_ioctl(int handle, uint32_t request, void* record);
/* Reads the device: the bytes given. */
long axrt_read(int handle, void* buffer, size_t length);
/* Maps `length` bytes at physical address `physical` (a multiple of the page size): the
 * address, or null with `*error` (when not null) set to the negative error number (-EAGAIN for
 * memory the board cannot share, such as registers). */
void* axrt_mmap(int handle, size_t length, uint64_t physical, int* error);
int axrt_munmap(void* address, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* AXRT_H */
