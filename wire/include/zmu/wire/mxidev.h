// MxiDev: the host mailbox (201920 bytes) at offset 0 of the board window.
//
// Host and controller exchange commands through it: the host writes a command's parameters into
// the command data, then the command number into the command word; the controller reads them,
// writes its replies into the reply data and the result word, and clears the command word. The
// directory tells the host where the shared records lie. Every offset is a wire format that both
// sides use.
//
// Parameters and replies follow one alignment rule, computed on the absolute address: int32 on
// 4 bytes, doubles on 8, blocks as each command states. The mailbox starts on an 8-byte boundary,
// so the command data (28504) and the reply data (130908) have the same alignment on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace zmu::wire {

// The boot-monitor console area at the start of the mailbox; the board kernel and the host own
// it, the controller module only reads the two output counters.
struct MxiConsole {
    std::int32_t termsema;    // 0: terminal-I/O semaphore (0 free, 2 host)
    std::int32_t outwritten;  // 4: console output: bytes written so far by the controller
    std::int32_t rsv8;
    std::int32_t incount;   // 12: console input: bytes the host has put into inbuf
    std::int32_t outtaken;  // 16: console output: bytes the host has taken so far
    char outbuf[10240];     // 20: console output buffer
    char inbuf[10240];      // 10260: console input buffer (the host puts at most 10238 bytes)
};
inline constexpr std::size_t kMxiConsoleInputLimit = 10238;

static_assert(sizeof(MxiConsole) == 20500);
static_assert(offsetof(MxiConsole, termsema) == 0);
static_assert(offsetof(MxiConsole, outwritten) == 4);
static_assert(offsetof(MxiConsole, incount) == 12);
static_assert(offsetof(MxiConsole, outtaken) == 16);
static_assert(offsetof(MxiConsole, outbuf) == 20);
static_assert(offsetof(MxiConsole, inbuf) == 10260);

struct MxiDev {
    MxiConsole console;     // 0: boot-monitor console area
    std::int32_t mxisize;   // 20500: size of the whole area, 201920
    std::int32_t mxivalid;  // 20504: 1 once the directory is written
    std::int32_t busclock;  // 20508: system clock in Hz; the host has a default for 0
    std::uint8_t rsv20512[3988];

    // Directory. A position is the controller address of a record AND 0xFFFFFF, which the host
    // adds to the base of its window.
    std::int32_t zmustatuspos;   // 24500: position of ZmuStatus
    std::int32_t zmustatussize;  // 24504: 240
    std::int32_t gdcpos;         // 24508: position of the first GdC record
    std::int32_t gdcsize;        // 24512: size of one GdC record, 29944 (the host's stride)
    std::int32_t sysglobalpos;   // 24516: position of SysGlobal
    std::int32_t sysglobalsize;  // 24520: 912
    std::uint8_t rsv24524[8];
    std::int32_t ostracepos;     // 24532: position of the OSTRACE area (board kernel)
    std::int32_t ostracesize;    // 24536: its size (board kernel)
    std::int32_t handshakepos;   // 24540: position of the HANDSHAKE area (board kernel)
    std::int32_t handshakesize;  // 24544: its size (board kernel)
    // 24548: position of the PCI configuration area, 0 when it could not be allocated; written by
    // the object interface start-up, filled by the host
    std::int32_t pcicfgpos;
    std::int32_t pcicfgsize;  // 24552: 6400 (100 headers of 64 bytes), 0 when absent
    std::uint8_t rsv24556[3944];

    // Command section.
    std::int32_t command;          // 28500: posted command number, 0 when idle
    std::uint8_t cmddata[102400];  // 28504: parameters of the posted command

    // Result section.
    std::int32_t result;            // 130904: result word
    std::uint8_t replydata[10244];  // 130908: reply data

    // User variables shared by host, tasks and encoders; single int32 accesses are the unit of
    // consistency, a CD double is written as two 32-bit halves.
    std::int32_t CI[1000];  // 141152
    double CD[1000];        // 145152
    std::uint8_t rsv153152[48768];
};

inline constexpr std::size_t kMxiDevSize = 201920;
inline constexpr std::int32_t kMxiDevValid = 1;
inline constexpr std::uint32_t kMxiPositionMask = 0xFFFFFF;
inline constexpr std::int32_t kPciCfgAreaSize = 6400;
inline constexpr int kMxiUserVariables = 1000;  // entries of CI and of CD

inline constexpr std::size_t kMxiCommandOffset = 28500;
inline constexpr std::size_t kMxiCommandDataOffset = 28504;
inline constexpr std::size_t kMxiCommandDataSize = 102400;
inline constexpr std::size_t kMxiResultOffset = 130904;
inline constexpr std::size_t kMxiReplyDataOffset = 130908;
inline constexpr std::size_t kMxiReplyDataSize = 10244;
// The most file bytes one reply of command 3024 carries on the mailbox: the reply data behind
// the block's length word (which the alignment rule places at the start of the reply data).
inline constexpr std::size_t kMxiFileReplyBlock = kMxiReplyDataSize - 4;

// The device-path buffer (commands from the controller's own user space) carries the same two
// sections: command word at 0 with its data from 4, result word at 102404 with replies from
// 102408.
inline constexpr std::size_t kAxrtCommandOffset = 0;
inline constexpr std::size_t kAxrtResultOffset = 102404;

static_assert(sizeof(MxiDev) == kMxiDevSize);
static_assert(alignof(MxiDev) == 8);
static_assert(std::is_standard_layout_v<MxiDev> && std::is_trivial_v<MxiDev>);
static_assert(offsetof(MxiDev, console) == 0);
static_assert(offsetof(MxiDev, mxisize) == 20500);
static_assert(offsetof(MxiDev, mxivalid) == 20504);
static_assert(offsetof(MxiDev, busclock) == 20508);
static_assert(offsetof(MxiDev, zmustatuspos) == 24500);
static_assert(offsetof(MxiDev, zmustatussize) == 24504);
static_assert(offsetof(MxiDev, gdcpos) == 24508);
static_assert(offsetof(MxiDev, gdcsize) == 24512);
static_assert(offsetof(MxiDev, sysglobalpos) == 24516);
static_assert(offsetof(MxiDev, sysglobalsize) == 24520);
static_assert(offsetof(MxiDev, ostracepos) == 24532);
static_assert(offsetof(MxiDev, ostracesize) == 24536);
static_assert(offsetof(MxiDev, handshakepos) == 24540);
static_assert(offsetof(MxiDev, handshakesize) == 24544);
static_assert(offsetof(MxiDev, pcicfgpos) == 24548);
static_assert(offsetof(MxiDev, pcicfgsize) == 24552);
static_assert(offsetof(MxiDev, command) == kMxiCommandOffset);
static_assert(offsetof(MxiDev, cmddata) == kMxiCommandDataOffset);
static_assert(sizeof(MxiDev::cmddata) == kMxiCommandDataSize);
static_assert(offsetof(MxiDev, result) == kMxiResultOffset);
static_assert(offsetof(MxiDev, replydata) == kMxiReplyDataOffset);
static_assert(sizeof(MxiDev::replydata) == kMxiReplyDataSize);
static_assert(offsetof(MxiDev, CI) == 141152);
static_assert(offsetof(MxiDev, CD) == 145152);
static_assert(offsetof(MxiDev, rsv153152) == 153152);
static_assert(kMxiCommandDataOffset % 8 == 0 && kMxiReplyDataOffset % 8 == 4);

// What InitMxiDev publishes: the system clock and the window offsets of the shared records.
struct MxiDirectory {
    std::uint32_t busclock;   // system clock in Hz
    std::uint32_t zmustatus;  // window offset of ZmuStatus
    std::uint32_t gdc;        // window offset of the first of the 26 GdC records
    std::uint32_t sysglobal;  // window offset of SysGlobal
};

// The mailbox at the start of `window`, or null when the window is too small for it or does not
// start on an 8-byte boundary.
MxiDev* MxiDevOf(std::span<std::byte> window) noexcept;
const MxiDev* MxiDevOf(std::span<const std::byte> window) noexcept;

// The directory position the host reads for a record at window offset `offset`.
constexpr std::int32_t MxiPosition(std::uint32_t offset) noexcept {
    return static_cast<std::int32_t>((0x80000000u | offset) & kMxiPositionMask);
}

// Writes the mailbox directory into the mailbox at the start of `window`, clears the CD and CI
// areas and sets the command word to 0 (the last store, with release order). Returns 0.
//
// Returns -1 and writes nothing when the directory would mislead the host: the window cannot hold
// the mailbox or is not 8-byte aligned, or a record does not lie wholly inside the window, is not
// 8-byte aligned, overlaps the mailbox or another record, or starts beyond the 24 bits that a
// directory position carries.
int InitMxiDev(std::span<std::byte> window, const MxiDirectory& directory) noexcept;

}  // namespace zmu::wire
