/*
 * Keeps kernel log messages in a ring in the board window for the host to read. The constructor
 * lays out the header and publishes it; Record then makes room, copies header, text and padding
 * through Put, and moves the write position on. Positions are controller addresses, not pointers:
 * At turns them into bytes of the ring and Advance wraps them. Equal positions mean an empty ring,
 * so Record leaves 4 bytes free to keep a full one distinct.
 */
#include "ostrace.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zmuboard {

namespace wire = zmu::wire;

namespace {

constexpr std::uint32_t kAddressBit = 0x80000000u;
// The longest text of one record: the record must leave 4 bytes of the ring free.
constexpr std::uint32_t kMaxText =
    std::min<std::uint32_t>(0xFFFF, kOsTraceRingBytes - 4 - sizeof(wire::OsTraceRecord) - 3);

template <class T>
std::atomic_ref<T> Atomic(T& word) {
    return std::atomic_ref<T>(word);
}

}  // namespace

// Positions are the window offset with the top bit set: at offset 0x1000 the ring starts at 0x10D0
// and start_ is 0x800010D0. The flags are stored last with release, so a host that acquires the
// online flag sees a complete header.
OsTrace::OsTrace(std::span<std::byte> window, std::uint32_t offset)
    : area_(reinterpret_cast<wire::OsTraceArea*>(window.data() + offset)),
      ring_(window.data() + offset + kOsTraceDataOffset),
      start_(kAddressBit | (offset + kOsTraceDataOffset)) {
    std::memset(area_, 0, kOsTraceDataOffset + kOsTraceRingBytes);
    std::memcpy(area_->tag, "OSTRACE", 7);
    area_->version = wire::kOsTraceVersion;
    area_->recordalign = 4;
    area_->dataoffset = static_cast<std::int32_t>(kOsTraceDataOffset);
    area_->datasize = static_cast<std::int32_t>(kOsTraceRingBytes);
    area_->ringstart = start_;
    area_->ringend = start_ + kOsTraceRingBytes;
    area_->writepos = start_;
    area_->readpos = start_;
    Atomic(area_->flags).store(wire::kTraceOnline, std::memory_order_release);
}

std::byte* OsTrace::At(std::uint32_t position) const {
    return ring_ + (position - start_);
}

// Subtracts the ring size at most once, so bytes must not exceed it. Offset 16380 plus 8 gives
// 16388, which wraps to 4.
std::uint32_t OsTrace::Advance(std::uint32_t position, std::uint32_t bytes) const {
    std::uint32_t offset = position - start_ + bytes;
    if (offset >= kOsTraceRingBytes) offset -= kOsTraceRingBytes;
    return start_ + offset;
}

std::uint32_t OsTrace::Used(std::uint32_t w, std::uint32_t r) const {
    // Adding the ring size covers a write position that has wrapped: w at offset 8 and r at 16376
    // give 16 bytes.
    return (w - r + kOsTraceRingBytes) % kOsTraceRingBytes;
}

void OsTrace::Put(std::uint32_t position, const void* data, std::uint32_t length) {
    // An empty text may come with a null pointer, which memcpy must not be given.
    if (length == 0) return;
    const auto* p = static_cast<const std::byte*>(data);
    // Splits the copy at the ring's end: 16 bytes at offset 16376 become 8 there and 8 at the
    // start. If all fits, the second copy has length 0.
    const std::uint32_t first = std::min(length, kOsTraceRingBytes - (position - start_));
    std::memcpy(At(position), p, first);
    std::memcpy(ring_, p + first, length - first);
}

// The bytes of the record at `position` (its header may run over the ring's end); 0 when the
// bytes there are no record.
std::uint32_t OsTrace::RecordBytesAt(std::uint32_t position) const {
    std::byte header[sizeof(wire::OsTraceRecord)];
    const std::uint32_t first =
        std::min<std::uint32_t>(sizeof header, kOsTraceRingBytes - (position - start_));
    std::memcpy(header, At(position), first);
    std::memcpy(header + first, ring_, sizeof header - first);
    wire::OsTraceRecord r;
    std::memcpy(&r, header, sizeof r);
    return r.marker == wire::kOsTraceMarker ? wire::OsTraceRecordBytes(r.length) : 0;
}

void OsTrace::Record(int level, std::string_view text, std::int64_t time_ns) {
    const std::int32_t flags = Atomic(area_->flags).load(std::memory_order_acquire);
    if ((flags & wire::kTraceHold) != 0) {
        Atomic(area_->lost).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Cut so that header, text and padding fit the 16380 bytes usable in an empty ring, and the
    // length fits its 16-bit field.
    text = text.substr(0, std::min<std::size_t>(text.size(), kMaxText));
    const std::uint32_t bytes = wire::OsTraceRecordBytes(static_cast<std::uint32_t>(text.size()));
    const std::uint32_t w = Atomic(area_->writepos).load(std::memory_order_relaxed);
    std::uint32_t r = Atomic(area_->readpos).load(std::memory_order_acquire);
    // The subtraction is unsigned, so a position below start_ becomes huge and one comparison
    // checks both ends.
    const bool r_valid = r - start_ < kOsTraceRingBytes && (r - start_) % 4 == 0;
    const bool offline = (flags & wire::kTraceOffline) != 0;
    // Offline, unread records must survive, and without a usable read position there is no telling
    // where they begin, so the new one is counted as lost.
    if (!r_valid && offline) {
        Atomic(area_->lost).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!r_valid) r = w;
    std::uint32_t free = kOsTraceRingBytes - Used(w, r) - 4;
    if (bytes > free) {
        if (offline) {
            Atomic(area_->lost).fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Online: the oldest records give way, whole records at a time.
        while (bytes > free) {
            const std::uint32_t skip = RecordBytesAt(r);
            // No marker, or a length reaching past the write position, means the records can no
            // longer be followed; all are dropped and the ring counts as empty.
            if (skip == 0 || skip > Used(w, r)) {
                r = w;
                free = kOsTraceRingBytes - 4;
                break;
            }
            r = Advance(r, skip);
            free += skip;
        }
        // Stored before the new bytes are copied in, because they may land on the records just
        // skipped.
        Atomic(area_->readpos).store(r, std::memory_order_release);
    }
    wire::OsTraceRecord header{};
    // Microseconds cut to 32 bits, so the stamp starts again from 0 about every 71.6 minutes.
    header.time_us = static_cast<std::uint32_t>(time_ns / 1000);
    header.length = static_cast<std::uint16_t>(text.size());
    header.level = static_cast<std::uint8_t>(level & 7);
    header.marker = wire::kOsTraceMarker;
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::byte zeros[4] = {};
    Put(w, &header, sizeof header);
    Put(Advance(w, sizeof header), text.data(), length);
    // Zeros fill the record up to its aligned size, so no bytes of older records show in the gap.
    Put(Advance(w, sizeof header + length), zeros, bytes - sizeof header - length);
    Atomic(area_->writepos).store(Advance(w, bytes), std::memory_order_release);
    Atomic(area_->records).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zmuboard
