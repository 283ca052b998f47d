// The control socket of the board program: the /proc entries and the sysctl status tree of the
// run-time, as the tool `zrmosctl` reads and writes them.
//
// SOCK_SEQPACKET at "dev/zrmosctl" in the card's state directory; one request message (header,
// then the entry's path, then the text of a write) and one reply message (header, then the text
// read or the listing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::wire::statustree {

enum Op : std::uint32_t {
    kOpList = 1,      // reply: one line per entry, "<mode in octal> <path>\n", directories too
    kOpRead = 2,      // sysctl entry `path` (below /proc/sys), `length` bytes from `position`
    kOpWrite = 3,     // sysctl entry `path`; the text follows the path
    kOpProcRead = 4,  // /proc entry `path`, the whole text
};

struct Request {
    std::uint32_t op;
    std::uint32_t path_length;  // bytes of the path that follow (no terminator)
    std::uint32_t length;       // read: bytes wanted; write: bytes of text after the path
    std::uint32_t reserved;
    std::int64_t position;  // read position
};
static_assert(sizeof(Request) == 24);
static_assert(offsetof(Request, path_length) == 4);
static_assert(offsetof(Request, length) == 8);
static_assert(offsetof(Request, position) == 16);

struct Reply {
    std::int32_t result;   // bytes read or written, or a negative error number
    std::uint32_t length;  // bytes of text that follow
};
static_assert(sizeof(Reply) == 8);
static_assert(offsetof(Reply, length) == 4);

inline constexpr std::uint32_t kMaxPath = 255;
// The largest text of one message (a read, a write or a listing).
inline constexpr std::uint32_t kMaxText = 65536;

}  // namespace zmu::wire::statustree
