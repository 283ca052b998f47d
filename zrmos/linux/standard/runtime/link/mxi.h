// The link layer of the host mailbox: the sections of the command in work and the primitives
// every command handler reads its parameters and writes its replies with.
//
// A command arrives through one of two paths, each with a command section (command word, then
// the command data) and a result section (result word, then the reply data):
//   mailbox      `MxiDev` in the board window: command word 28500, result word 130904;
//   device path  the buffer `pMxiDevAxrt` of the controller's own user space: command word at
//                byte 0, result word at byte 102404.
// The dispatcher selects the sections at the start of every command (MxiSelectSections).
//
// Alignment rule: every item is read or written at the next address (absolute, not relative to
// the section) that is a multiple of its alignment, and the pointer then moves past it. The
// host rounds its own absolute addresses the same way; both areas start on an 8-byte boundary,
// so both sides agree.
//
// The data areas come from outside, so no primitive reads or writes beyond them: a read that
// would leave the command data yields zeros, a write that would leave the reply data is dropped,
// and either marks the command as overrun (MxiLinkOverrun). Handlers check host-supplied lengths
// with MxiReadable / MxiWritable before they rely on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ground/records.h"
#include "zmu/wire/axislist.h"

namespace zmu::runtime {

// Size of the device-path buffer: the command section (4 + 102400 bytes), the result word and
// 10240 bytes of reply data.
inline constexpr std::size_t kMxiAxrtBufferSize = 112648;

// Paths of PerformMxiCommand.
inline constexpr int kMxiPathMailbox = 0;
inline constexpr int kMxiPathDevice = 1;

// The command section in use (its command word first) and the result section in use (its result
// word first); null before the first command.
extern std::byte* pMxiDevTxSection;
extern std::byte* pMxiDevRxSection;
// The write pointer into the reply data. The read pointer into the command data `MXIRxPtr` and
// the device-path buffer `pMxiDevAxrt` are records of the run-time (ground/records.h).
extern std::byte* MXITxPtr;

// Selects the sections of `path` (kMxiPathDevice: the device buffer; anything else: the mailbox)
// and puts both pointers at the start of their data. False (nothing selected) when the device
// buffer or the mailbox is missing.
bool MxiSelectSections(int path);
// Puts both pointers back at the start of their data (a command that takes several blocks).
void MxiRewindLink();
// The path selected last.
int MxiCurrentPath();

std::int32_t MXI_IntFromLink();
double MXI_DoubleFromLink();
// Copies `length` bytes from the next multiple of `alignment` (1, 2, 4 or 8) to `destination`
// (which may be null: the bytes are then only passed over) and moves past them. Returns the
// address the bytes were taken from, or null when they do not lie wholly in the command data
// (the destination is then zero-filled).
const std::byte* MXI_ReadLink(void* destination, std::size_t length, std::size_t alignment);

// Reads an axis list at the read pointer (count word, entries, then the one word that bit 31 of
// the count announces and the two words that bit 29 announces) and moves past it. Nothing, and
// the pointer stays, when the list counts more than 26 axes, an entry names an axis above 25
// or the list runs out of the command data.
std::optional<zmu::wire::AxisList> MXI_AxisListFromLink();

void MXI_IntToLink(std::int32_t value);
void MXI_DoubleToLink(double value);
// Copies `length` bytes to the next multiple of `alignment` in the reply data and moves past
// them. Returns the address written, or null (nothing written) when they do not fit.
std::byte* MXI_WriteLink(const void* source, std::size_t length, std::size_t alignment);
void MXI_ResultToLink(std::int32_t value);

// The dispatcher's entries (mailbox/dispatcher.h), handed to the link once by the start-up before
// the mailbox interrupt and the character device are installed: both pass their commands on
// through the link, so neither calls up into the dispatcher.
struct MxiCommandEntries {
    int (*perform)(std::int32_t command, std::int32_t path);  // PerformMxiCommand
    int (*device)(std::int32_t* request);                     // zrmos_mxi_command
};
void MxiSetCommandEntries(const MxiCommandEntries& entries);
// PerformMxiCommand through its entry; 0 and nothing done while no entry is set.
int MxiPerformCommand(std::int32_t command, std::int32_t path);
// zrmos_mxi_command through its entry; -ENODEV while no entry is set.
int MxiDeviceCommand(std::int32_t* request);

// The command word of the command section in use (0 before the first command).
std::int32_t CheckMxiCommand();
// Clears the command word of the command section in use; on the mailbox path the host's waiters
// are woken. Returns 0.
int ClearMxiCommand();

// True when `length` bytes at the next multiple of `alignment` still lie in the command data.
bool MxiReadable(std::size_t length, std::size_t alignment);
// True when `length` bytes at the next multiple of `alignment` still fit into the reply data.
bool MxiWritable(std::size_t length, std::size_t alignment);
// Bytes of command data from the read pointer to the end.
std::size_t MxiBytesLeftToRead();
// Bytes of reply data from the write pointer to the end.
std::size_t MxiBytesLeftToWrite();
// True when a primitive of this command had to stop at the end of its area.
bool MxiLinkOverrun();

}  // namespace zmu::runtime
