// Exports of the board kernel's trace area (OSTRACE) and handshake area of a card:
// read and written directly in the card's window, without a mailbox command and without the card
// mutex (zmu/wire/ostrace.h gives the layout).
//
// The controller writes the ring and its write position while the host reads; the host reads
// the write position (acquire) and writes the read position and the flags (release). The ring's
// place comes from the controller's memory, so it is checked before a byte is copied: the ring
// must lie wholly inside the card's RAM window and both positions inside the ring; otherwise the
// read answers -4 and copies nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "library.h"
#include "zmu/wire/ostrace.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;

namespace {

constexpr std::int32_t kAbsent = -1;
constexpr std::int32_t kWrongSize = -2;
constexpr std::int32_t kInconsistent = -4;

template <class T>
std::atomic_ref<T> Field(std::byte* area, std::size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(area + offset));
}
std::atomic_ref<std::int32_t> Flags(std::byte* area) {
    return Field<std::int32_t>(area, offsetof(wire::OsTraceArea, flags));
}
std::atomic_ref<std::uint32_t> ReadPos(std::byte* area) {
    return Field<std::uint32_t>(area, offsetof(wire::OsTraceArea, readpos));
}
std::atomic_ref<std::uint32_t> WritePos(std::byte* area) {
    return Field<std::uint32_t>(area, offsetof(wire::OsTraceArea, writepos));
}
std::uint32_t Word(const std::byte* area, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, area + offset, sizeof v);
    return v;
}

// The trace area of the card, or the status why there is none.
struct Area {
    std::shared_ptr<PciCard> card;
    std::byte* at = nullptr;
    std::int32_t status = 0;
};
Area TraceArea(CardRef card) {
    Area a;
    a.card = CardAt(card.index);
    const std::int32_t size = a.card ? a.card->directory().ostrace_size() : 0;
    if (!a.card || a.card->directory().ostrace() == nullptr || size <= 0)
        return a.status = kAbsent, a;
    if (size != wire::kOsTraceAreaSize) return a.status = kWrongSize, a;
    a.at = a.card->directory().ostrace();
    return a;
}

// The ring in host memory, when it lies wholly inside the RAM window.
std::span<std::byte> Ring(const Area& a, std::uint32_t start, std::uint32_t end) {
    const std::span<std::byte> ram = a.card->windows().RamWindow();
    const std::int32_t offset =
        static_cast<std::int32_t>(Word(a.at, offsetof(wire::OsTraceArea, dataoffset)));
    if (end <= start || offset < 0 || ram.empty()) return {};
    const std::size_t area_at = static_cast<std::size_t>(a.at - ram.data());
    const std::size_t ring_at = area_at + static_cast<std::size_t>(offset);
    const std::size_t length = end - start;
    if (ring_at > ram.size() || length > ram.size() - ring_at) return {};
    return ram.subspan(ring_at, length);
}

void SetFlags(std::byte* area, std::int32_t set, std::int32_t clear) {
    auto flags = Flags(area);
    flags.store((flags.load(std::memory_order_acquire) | set) & ~clear, std::memory_order_release);
}

}  // namespace

int32_t api::SetOfflineTrace(CardRef card) {
    const Area a = TraceArea(card);
    if (a.status != 0) return a.status;
    SetFlags(a.at, wire::kTraceHold, 0);
    SetFlags(a.at, wire::kTraceOffline, wire::kTraceOnline);
    ReadPos(a.at).store(WritePos(a.at).load(std::memory_order_acquire), std::memory_order_release);
    SetFlags(a.at, 0, wire::kTraceHold);
    return 0;
}

int32_t api::StopTrace(CardRef card) {
    const Area a = TraceArea(card);
    if (a.status != 0) return a.status;
    SetFlags(a.at, wire::kTraceHold, 0);
    return 0;
}

int32_t api::rdOsTraceBuffer(CardRef card, void* buffer, int32_t maximum) {
    const Area a = TraceArea(card);
    if (a.status != 0) return a.status;
    const std::uint32_t max = maximum > 0 ? static_cast<std::uint32_t>(maximum) & ~3u : 0;
    const std::uint32_t start = Word(a.at, offsetof(wire::OsTraceArea, ringstart));
    const std::uint32_t end = Word(a.at, offsetof(wire::OsTraceArea, ringend));
    const std::uint32_t w = WritePos(a.at).load(std::memory_order_acquire);
    const std::uint32_t r = ReadPos(a.at).load(std::memory_order_relaxed);
    const std::span<std::byte> ring = Ring(a, start, end);
    if (ring.empty() || r < start || r >= end || w < start || w >= end) return kInconsistent;
    if (r == w) return 0;
    std::uint32_t n = r < w ? std::min(w - r, max) : std::min(end - r, max);
    if (n % 4 != 0) return kInconsistent;
    if (n == 0) return 0;
    if (buffer == nullptr) return kInconsistent;
    std::memcpy(buffer, ring.data() + (r - start), n);
    std::uint32_t next = r + n;
    if (next == end) next = start;
    ReadPos(a.at).store(next, std::memory_order_release);
    return static_cast<int32_t>(n);
}

int32_t api::wrZmut5Handshake(CardRef card, const int32_t* value) {
    const auto c = CardAt(card.index);
    const std::int32_t size = c ? c->directory().handshake_size() : 0;
    if (!c || c->directory().handshake() == nullptr || size <= 0) return kAbsent;
    if (size != wire::kHandshakeAreaSize) return kWrongSize;
    if (value == nullptr) return kAbsent;
    std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(c->directory().handshake()))
        .store(*value, std::memory_order_release);
    return 0;
}
