// The character device "axrt": what the controller's own user-space programs and the run-time
// exchange through it.
//
// On the board the device is a Unix socket of the board program with the same request numbers
// and records as the device's ioctl calls (library `libaxrt` on the program's side). Request
// numbers use the processor's encoding: number in bits 0 to 7, type 'k' in bits 8 to 15, record
// size in bits 16 to 28, direction in bits 29 to 31 (1 none, 2 read, 4 write, 6 both).
//
// Socket messages (SOCK_SEQPACKET, one message per request and per reply): a request header and
// its payload, a reply header and its payload; the reply of a memory mapping carries the file
// descriptor of the memory as ancillary data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::wire::axrt {

// ---- Request numbers ----

inline constexpr std::uint32_t kDirNone = 1;
inline constexpr std::uint32_t kDirRead = 2;
inline constexpr std::uint32_t kDirWrite = 4;
inline constexpr std::uint32_t kType = 'k';
inline constexpr std::uint32_t kSizeMask = 0x1FFF;
// Numbers below this one are requests of the device.
inline constexpr std::uint32_t kRequestCount = 22;
// The terminal request that the device takes as its number 3.
inline constexpr std::uint32_t kTerminalRequest = 0x5405;

constexpr std::uint32_t Request(std::uint32_t dir, std::uint32_t nr, std::uint32_t size) {
    return dir << 29 | (size & kSizeMask) << 16 | kType << 8 | nr;
}
constexpr std::uint32_t RequestDir(std::uint32_t request) {
    return request >> 29;
}
constexpr std::uint32_t RequestSize(std::uint32_t request) {
    return (request >> 16) & kSizeMask;
}
constexpr std::uint32_t RequestType(std::uint32_t request) {
    return (request >> 8) & 0xFF;
}
constexpr std::uint32_t RequestNumber(std::uint32_t request) {
    return request & 0xFF;
}

// Records of the requests.
struct BoardInfo {
    std::int32_t word[17];  // type, index, bus clock, five addresses, 0, four sizes, 0 ...
};
struct TimeCheck {
    std::int32_t time_us;
    std::int32_t slot;
    std::int32_t set;
    std::int32_t result;
};
struct Command {
    std::int32_t command;
    std::int32_t result;
};
struct Region {
    std::int32_t region;
    std::int32_t address;
    std::int32_t size;
};
static_assert(sizeof(BoardInfo) == 68);
static_assert(sizeof(TimeCheck) == 16);
static_assert(offsetof(TimeCheck, slot) == 4);
static_assert(offsetof(TimeCheck, set) == 8);
static_assert(offsetof(TimeCheck, result) == 12);
static_assert(sizeof(Command) == 8);
static_assert(offsetof(Command, result) == 4);
static_assert(sizeof(Region) == 12);
static_assert(offsetof(Region, address) == 4);
static_assert(offsetof(Region, size) == 8);

inline constexpr std::uint32_t kBoardInfoRequest = Request(kDirRead, 1, sizeof(BoardInfo));
inline constexpr std::uint32_t kBusyWaitRequest = Request(kDirWrite, 2, 4);
inline constexpr std::uint32_t kSemaphoreRequest = Request(kDirRead | kDirWrite, 3, 4);
inline constexpr std::uint32_t kTimerRunsRequest = Request(kDirRead, 4, 4);
inline constexpr std::uint32_t kTimeCheckRequest =
    Request(kDirRead | kDirWrite, 5, sizeof(TimeCheck));
inline constexpr std::uint32_t kIntInRequest = Request(kDirWrite, 6, 4);
inline constexpr std::uint32_t kNoOp7Request = Request(kDirNone, 7, 0);
inline constexpr std::uint32_t kNoOp8Request = Request(kDirNone, 8, 0);
inline constexpr std::uint32_t kNoOp9Request = Request(kDirNone, 9, 0);
inline constexpr std::uint32_t kCommandRequest = Request(kDirRead | kDirWrite, 10, sizeof(Command));
inline constexpr std::uint32_t kRegionRequest = Request(kDirRead | kDirWrite, 11, sizeof(Region));
static_assert(kBoardInfoRequest == 0x40446b01);
static_assert(kBusyWaitRequest == 0x80046b02);
static_assert(kSemaphoreRequest == 0xc0046b03);
static_assert(kTimerRunsRequest == 0x40046b04);
static_assert(kTimeCheckRequest == 0xc0106b05);
static_assert(kIntInRequest == 0x80046b06);
static_assert(kNoOp7Request == 0x20006b07);
static_assert(kCommandRequest == 0xc0086b0a);
static_assert(kRegionRequest == 0xc00c6b0b);

// Regions of request 11.
enum RegionNumber : std::int32_t {
    kRegionMemoryPool = 0,
    kRegionDeviceBuffer = 1,
    kRegionDualPortRam = 2,
    kRegionRegisters = 3,
    kRegionScanner = 4,
    kRegionElCam = 5,
};

// Sizes the device publishes.
inline constexpr std::int32_t kDeviceBufferSize = 112648;
inline constexpr std::int32_t kDualPortRamSize = 65536;
inline constexpr std::int32_t kRegisterWindowSize = 1048576;
// Minors of the device and boards of its table.
inline constexpr unsigned kMinors = 256;
inline constexpr unsigned kMinorLimit = 16;
inline constexpr unsigned kBoardSlots = 8;

// The text a read of the device gives (with its terminating zero).
inline constexpr char kReadText[] = "\r\naxrt mode: use dmesg!";
static_assert(sizeof(kReadText) == 24);

// ---- The axis snapshot of command 85 on the device path ----

struct Tsrp {
    std::int32_t an;
    std::int32_t gap4;  // zero
    double kp, ki, kd, kpl, kfca, kfcv;
    double jac, jvl, jtvl, jovr, hac, hvl;
    double rp, dp, tp, dv, lp, aux;
    double sll, slr, ipw, mpe, sdec, gf;
    std::int32_t mcp, axst, lsm, epc, digi, digo, ifs;
    std::int32_t cycletimemax, cycletimemin, cycletime, zero240;
    std::int32_t gap244;  // zero
};
static_assert(sizeof(Tsrp) == 248);
static_assert(offsetof(Tsrp, kp) == 8);
static_assert(offsetof(Tsrp, kfcv) == 48);
static_assert(offsetof(Tsrp, jac) == 56);
static_assert(offsetof(Tsrp, jovr) == 80);
static_assert(offsetof(Tsrp, hvl) == 96);
static_assert(offsetof(Tsrp, rp) == 104);
static_assert(offsetof(Tsrp, dv) == 128);
static_assert(offsetof(Tsrp, lp) == 136);
static_assert(offsetof(Tsrp, aux) == 144);
static_assert(offsetof(Tsrp, sll) == 152);
static_assert(offsetof(Tsrp, gf) == 192);
static_assert(offsetof(Tsrp, mcp) == 200);
static_assert(offsetof(Tsrp, axst) == 204);
static_assert(offsetof(Tsrp, lsm) == 208);
static_assert(offsetof(Tsrp, epc) == 212);
static_assert(offsetof(Tsrp, digi) == 216);
static_assert(offsetof(Tsrp, digo) == 220);
static_assert(offsetof(Tsrp, ifs) == 224);
static_assert(offsetof(Tsrp, cycletimemax) == 228);
static_assert(offsetof(Tsrp, cycletimemin) == 232);
static_assert(offsetof(Tsrp, cycletime) == 236);
static_assert(offsetof(Tsrp, zero240) == 240);
static_assert(offsetof(Tsrp, gap244) == 244);

// ---- Socket messages between libaxrt and the board program ----

enum Op : std::uint32_t {
    kOpOpen = 1,   // arg: the minor; first message of a connection
    kOpIoctl = 2,  // arg: the request number; payload: the record (write direction)
    kOpRead = 3,   // arg: the caller's buffer length
    kOpMmap = 4,   // arg: length in bytes; offset: page offset × page size
};

struct SocketRequest {
    std::uint32_t op;
    std::uint32_t arg;
    std::uint64_t offset;
    std::uint32_t length;  // payload bytes that follow
    std::uint32_t reserved;
};
static_assert(sizeof(SocketRequest) == 24);
static_assert(offsetof(SocketRequest, arg) == 4);
static_assert(offsetof(SocketRequest, offset) == 8);
static_assert(offsetof(SocketRequest, length) == 16);

struct SocketReply {
    std::int32_t result;
    std::uint32_t length;  // payload bytes that follow
    // Memory mapping: the offset into the passed file descriptor where the mapping starts.
    std::uint64_t map_offset;
};
static_assert(sizeof(SocketReply) == 16);
static_assert(offsetof(SocketReply, length) == 4);
static_assert(offsetof(SocketReply, map_offset) == 8);

// The largest payload of a message: a read gives at most this many bytes.
inline constexpr std::uint32_t kMaxPayload = 4096;

// Names inside the card's state directory.
inline constexpr char kDeviceSocket[] = "dev/axrt";
inline constexpr char kControlSocket[] = "dev/zrmosctl";

}  // namespace zmu::wire::axrt
