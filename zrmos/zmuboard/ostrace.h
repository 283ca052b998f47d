// The board kernel's trace area (OSTRACE, zmu/wire/ostrace.h) in the board window: a ring of
// trace records, one per kernel log message, that the host reads out; and the handshake word the
// host may write for the controller (HANDSHAKE, 8 bytes, read by nobody on this board).
//
// The writer runs under the kernel log's lock (zmu/board/log.h, set_log_tap), so records are
// written one at a time; the host reads concurrently, without a lock: the record's bytes are
// stored before the write position is published (release), and the host's read position is read
// with acquire. With the offline flag the writer never passes the host's read position (records
// that do not fit are counted as lost); otherwise it makes room by moving the read position on by
// whole records. The hold flag stops recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zmu/wire/ostrace.h"

namespace zmuboard {

// Bytes of the ring behind the area.
inline constexpr std::uint32_t kOsTraceRingBytes = 16384;
// Offset of the ring from the start of the area (the area rounded up to 8 bytes).
inline constexpr std::uint32_t kOsTraceDataOffset = 208;

class OsTrace {
  public:
    // The area at window offset `offset`, kOsTraceDataOffset + kOsTraceRingBytes bytes long: its
    // header is written anew (online recording, empty ring).
    OsTrace(std::span<std::byte> window, std::uint32_t offset);

    void Record(int level, std::string_view text, std::int64_t time_ns);

  private:
    std::uint32_t Used(std::uint32_t w, std::uint32_t r) const;
    std::uint32_t RecordBytesAt(std::uint32_t position) const;
    void Put(std::uint32_t position, const void* data, std::uint32_t length);
    std::byte* At(std::uint32_t position) const;
    std::uint32_t Advance(std::uint32_t position, std::uint32_t bytes) const;

    zmu::wire::OsTraceArea* area_;
    std::byte* ring_;
    std::uint32_t start_;  // controller address of the ring's first byte
};

}  // namespace zmuboard
