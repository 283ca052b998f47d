// The board kernel's trace area (OSTRACE) and handshake area (HANDSHAKE) in the board window; the
// mailbox directory gives their positions and sizes.
//
// OSTRACE is a ring of trace records that the board kernel writes and the host reads out. Ring
// positions are controller addresses (0x80000000 | window offset); the ring's bytes lie at
// `dataoffset` from the start of the area, so the host finds position p at
//   area + dataoffset + (p - ringstart).
// The writer advances `writepos`, the reader `readpos`; both equal means empty, so the writer
// always leaves at least 4 bytes free. Records are multiples of 4 bytes and may run over the
// ring's end onto its start.
//
// Control flags (written by the host): kTraceOnline records continuously over unread data; with
// kTraceOffline the writer never passes the reader (records that do not fit are counted as lost);
// kTraceHold stops recording.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::wire {

struct OsTraceArea {
    char tag[16];               // "OSTRACE"
    std::uint32_t version;      // 16: kOsTraceVersion
    std::uint32_t records;      // 20: records written since the area was set up
    std::uint32_t lost;         // 24: records that did not fit (offline) or came while held
    std::uint32_t recordalign;  // 28: 4
    std::uint32_t rsv32;
    std::int32_t flags;       // 36: kTrace... bits
    std::int32_t dataoffset;  // 40: offset of the ring bytes from the start of the area
    std::int32_t datasize;    // 44: bytes of the ring
    std::uint32_t ringstart;  // 48: controller address of the ring's first byte
    std::uint32_t ringend;    // 52: controller address just past the ring
    std::uint32_t writepos;   // 56: advanced by the controller
    std::uint32_t readpos;    // 60: advanced by the host
    std::uint8_t rsv64[140];
};
static_assert(sizeof(OsTraceArea) == 204);
static_assert(offsetof(OsTraceArea, version) == 16);
static_assert(offsetof(OsTraceArea, records) == 20);
static_assert(offsetof(OsTraceArea, lost) == 24);
static_assert(offsetof(OsTraceArea, recordalign) == 28);
static_assert(offsetof(OsTraceArea, flags) == 36);
static_assert(offsetof(OsTraceArea, dataoffset) == 40);
static_assert(offsetof(OsTraceArea, datasize) == 44);
static_assert(offsetof(OsTraceArea, ringstart) == 48);
static_assert(offsetof(OsTraceArea, ringend) == 52);
static_assert(offsetof(OsTraceArea, writepos) == 56);
static_assert(offsetof(OsTraceArea, readpos) == 60);

inline constexpr std::int32_t kOsTraceAreaSize = 204;
inline constexpr std::uint32_t kOsTraceVersion = 1;
inline constexpr std::int32_t kTraceOnline = 0x1;
inline constexpr std::int32_t kTraceOffline = 0x2;
inline constexpr std::int32_t kTraceHold = 0x4;
inline constexpr std::int32_t kHandshakeAreaSize = 8;

// One trace record: this header, then `length` bytes of text, then zeros up to a multiple of 4.
// The board kernel records every kernel log message.
struct OsTraceRecord {
    std::uint32_t time_us;  // board time in µs (32-bit wrap)
    std::uint16_t length;   // bytes of text
    std::uint8_t level;     // log level 0..7
    std::uint8_t marker;    // kOsTraceMarker
};
static_assert(sizeof(OsTraceRecord) == 8);
static_assert(offsetof(OsTraceRecord, length) == 4);
static_assert(offsetof(OsTraceRecord, level) == 6);
static_assert(offsetof(OsTraceRecord, marker) == 7);
inline constexpr std::uint8_t kOsTraceMarker = 0xA5;

constexpr std::uint32_t OsTraceRecordBytes(std::uint32_t text_length) {
    return (static_cast<std::uint32_t>(sizeof(OsTraceRecord)) + text_length + 3u) & ~3u;
}

}  // namespace zmu::wire
