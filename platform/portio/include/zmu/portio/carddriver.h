// Our stand-in for the other vendor's interface-card driver, for the byte-link library KT4715.
//
// The vendor's library opens a card's port range and hands back a driver handle; every port
// access then goes to the card's kernel driver as a request buffer through DeviceIoControl, which
// executes it and writes the results into the same buffer. Two requests exist:
//   - the 12-byte port request (operation 10: write one byte to a port);
//   - the 1392-byte transfer request: 116 slots of 12 bytes, the front ones declaring the values a
//     small polling program works on, the last 19 holding that program; the driver runs it.
// Here the ports are those of the simulated link adapters (adapter.h) and the program runs in an
// interpreter that refuses every access outside the request: a value number beyond the
// declarations, an array index beyond its element count, a write to a constant, a jump out of the
// program or an unknown instruction end the request with ERROR_INVALID_PARAMETER before anything
// outside the buffer is touched. The delay instruction sleeps its operand in milliseconds and
// wakes early when the adapter moves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::portio {

// ---- Requests ----------------------------------------------------------------------------------
inline constexpr std::uint32_t kIoctlPortAccess = 0x9C4A2800u;
inline constexpr std::int32_t kPortWrite = 10;

struct PortRequest {
    std::int32_t operation;  // 10: write one byte
    std::int32_t port;
    std::int32_t value;  // 0..255
};
static_assert(sizeof(PortRequest) == 12);
static_assert(offsetof(PortRequest, port) == 4 && offsetof(PortRequest, value) == 8);

inline constexpr std::size_t kSlotSize = 12;
inline constexpr std::size_t kTransferSlots = 116;
inline constexpr std::size_t kTransferSize = kSlotSize * kTransferSlots;  // 1392
inline constexpr std::size_t kProgramSlot = 97;
inline constexpr std::size_t kProgramOffset = kProgramSlot * kSlotSize;       // 1164
inline constexpr std::size_t kProgramLength = kTransferSlots - kProgramSlot;  // 19
inline constexpr std::size_t kTransferData = 1024;
static_assert(kTransferSize == 1392 && kProgramOffset == 1164 && kProgramLength == 19);

// A declaration: 0x00010001, the type word, the value (an array's elements follow its type word).
inline constexpr std::uint32_t kDeclare = 0x00010001u;
inline constexpr std::uint32_t kTypeConstant = 1u << 28;
inline constexpr std::uint32_t kTypeArray = 1u << 29;
constexpr std::uint32_t TypeWord(std::uint32_t flags, std::uint32_t size, std::uint32_t count) {
    return flags | (size << 16) | count;
}

// Where the library puts the values of a read request (byte offsets).
struct ReadRequestLayout {
    static constexpr std::size_t kCount = 44, kStatusPort = 56, kDataPort = 68, kLimit = 80,
                                 kFailures = 92, kResult = 104, kDataByte = 116, kStatusByte = 128,
                                 kData = 140;
};
// And of a write request.
struct WriteRequestLayout {
    static constexpr std::size_t kResult = 44, kCount = 56, kStatusPort = 68, kDataPort = 80,
                                 kLimit = 92, kFailures = 104, kData = 116, kStatusByte = 1148,
                                 kDataByte = 1160;
};
static_assert(ReadRequestLayout::kData + kTransferData == kProgramOffset);
static_assert(WriteRequestLayout::kData + kTransferData == 1140);

// ---- The vendor library ------------------------------------------------------------------------
using DriverHandle = std::intptr_t;

// Opens the port range of `count` ports from `base` (count 32 at a valid adapter base, with a live
// adapter there): the driver handle, or 0; stores the card identifier.
DriverHandle QldaOpen(std::uint32_t base, std::uint32_t count, std::uint8_t* card);
// Closes a handle: 1, or 0 when the handle is not open.
std::int32_t QldaClose(std::uint8_t card, DriverHandle handle);
// The vendor's formatted error box (through the process's reporter).
std::int32_t QldaErrorBox(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The kernel driver: executes a request of 12 or 1392 bytes in place (input and output buffer the
// same, of equal size). False with the thread's last error set when the handle is not open, the
// code or sizes are not the driver's, or the request is refused.
bool DeviceIoControl(DriverHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                     void* out, std::uint32_t out_size, std::uint32_t* returned, void* overlapped);

// The last error of the calling thread (Windows codes: 6 invalid handle, 87 invalid parameter,
// 1 invalid function).
std::uint32_t GetLastError();
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;

}  // namespace zmu::portio
