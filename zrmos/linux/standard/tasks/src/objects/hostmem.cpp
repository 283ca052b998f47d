// Host memory objects: see zmu/tasks/hostmem.h.
#include "zmu/tasks/hostmem.h"

#include <algorithm>
#include <cstring>

#include "services_internal.h"
#include "zmu/board/iomap.h"
#include "zmu/tasks/scanner.h"

namespace zmu::tasks {

// Copies bytes between controller memory and host physical memory through a movable 128 MiB window
// on the PCI controller. The value calls find their physical address in this table, where 0 marks
// an unset entry, while the block calls are given the address and take their bytes from the list
// scanner's buffer. Both kinds end in HostMemRead or HostMemWrite, which leave the splitting at
// window borders to EachPiece.
std::uint32_t HostMemPhysAdr[kHostMemTableEntries] = {};

namespace {

constexpr std::uint32_t kWindowAddress = 0xB0000000;
constexpr std::uint32_t kWindowSize = 0x8000000;
constexpr std::uint32_t kPciController = 0xFF1FD000;
constexpr std::uint32_t kPciMemoryBase = 0x150;
constexpr std::uint32_t kMostBytes = 16u << 20;

using detail::RtGuard;

// Calls `piece(window, window offset, done, n)` for the pieces of [physical, physical + bytes)
// that each lie in one window position.
template <class Piece>
bool EachPiece(std::uint32_t physical, std::uint32_t bytes, Piece piece) {
    const zmu::board::RegWindow window = zmu::board::ioremap(kWindowAddress);
    const zmu::board::RegWindow pcic = zmu::board::ioremap(kPciController);
    if (!window || !pcic) return false;
    std::uint32_t done = 0;
    while (done < bytes) {
        const std::uint32_t at = physical + done;
        // The window base is a multiple of its size, so a transfer over such a border needs two
        // positions: 0x20 bytes at 0x17FFFFF0 give 0x10 at offset 0x7FFFFF0, then 0x10 at offset 0
        // with base 0x18000000.
        const std::uint32_t offset = at % kWindowSize;
        const std::uint32_t n = std::min(bytes - done, kWindowSize - offset);
        // Must come before the piece is copied, since this register selects the host memory that
        // the window shows.
        pcic.write32(kPciMemoryBase, at - offset);
        piece(window, offset, done, n);
        done += n;
    }
    return true;
}

}  // namespace

bool HostMemWrite(std::uint32_t physical, const std::uint8_t* from, std::uint32_t bytes) {
    return EachPiece(physical, bytes,
                     [from](const zmu::board::RegWindow& w, std::uint32_t offset,
                            std::uint32_t done, std::uint32_t n) {
                         for (std::uint32_t k = 0; k < n; ++k) w.write8(offset + k, from[done + k]);
                     });
}

bool HostMemRead(std::uint32_t physical, std::uint8_t* to, std::uint32_t bytes) {
    return EachPiece(physical, bytes,
                     [to](const zmu::board::RegWindow& w, std::uint32_t offset, std::uint32_t done,
                          std::uint32_t n) {
                         for (std::uint32_t k = 0; k < n; ++k) to[done + k] = w.read8(offset + k);
                     });
}

// Returns 4 when done and 1 when refused. A negative offset counts back from the table's address,
// as the unsigned sum wraps.
std::int32_t HostMemValueRead(std::int32_t offset, std::int32_t index, std::uint32_t bytes,
                              void* data) {
    if (index < 0 || index >= kHostMemTableEntries || HostMemPhysAdr[index] == 0 || bytes > 8)
        return 1;
    std::uint8_t v[8] = {};
    if (!HostMemRead(HostMemPhysAdr[index] + static_cast<std::uint32_t>(offset), v, bytes))
        return 1;
    // Short values are widened with zeros from v, so `data` needs room for four bytes even when
    // one is read.
    std::memcpy(data, v, bytes < 4 ? 4 : bytes);
    return 4;
}

std::int32_t HostMemValueWrite(std::int32_t offset, std::int32_t index, std::uint32_t bytes,
                               const void* data) {
    if (index < 0 || index >= kHostMemTableEntries || HostMemPhysAdr[index] == 0 || bytes > 8)
        return 1;
    std::uint8_t v[8] = {};
    std::memcpy(v, data, bytes);
    return HostMemWrite(HostMemPhysAdr[index] + static_cast<std::uint32_t>(offset), v, bytes) ? 4
                                                                                              : 1;
}

// Copies from the buffer's start whatever the read pointer says, and releases nothing. Returns the
// bytes written, or -1.
std::int32_t HostMemWriteBlock(std::uint32_t physical, std::int32_t length) {
    ListScanObj* l = ListScanObjects;
    if (physical == 0 || length < 0 || l == nullptr || !l->HasBuffer()) return -1;
    const auto n = std::min(
        {static_cast<std::uint32_t>(length), kMostBytes, static_cast<std::uint32_t>(l->size)});
    return HostMemWrite(physical, l->At(l->Start()), n) ? static_cast<std::int32_t>(n) : -1;
}

std::int32_t HostMemWriteScanData(std::uint32_t physical, std::int32_t length) {
    ListScanObj* l = ListScanObjects;
    if (physical == 0 || length < 0 || l == nullptr || !l->HasBuffer()) return -1;
    RtGuard lock;
    // Bytes in use are the size less the free bytes.
    const auto n = std::min({static_cast<std::uint32_t>(length), kMostBytes,
                             static_cast<std::uint32_t>(l->size - l->freebytes)});
    std::uint32_t done = 0;
    while (done < n) {
        // Up to the wrap mark first; the release then takes the read pointer to the start.
        const std::uint32_t read = l->Read();
        const std::uint32_t limit = l->WrapMark() != 0 ? l->WrapMark() : l->End() + 1;
        const std::uint32_t piece = std::min(n - done, limit - read);
        // The read pointer stands at the limit; if the empty release does not move it, the loop
        // would never end.
        if (piece == 0) {
            l->FreeBuffer(0);
            if (l->Read() == read) break;
            continue;
        }
        if (!HostMemWrite(physical + done, l->At(read), piece)) break;
        // Released only after the write succeeded, so a failed piece stays in the buffer.
        l->FreeBuffer(static_cast<std::int32_t>(piece));
        done += piece;
    }
    // May be less than `length`, even 0, when the buffer holds less or a write fails.
    return static_cast<std::int32_t>(done);
}

}  // namespace zmu::tasks
