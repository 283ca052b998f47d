/*
 * Checks numbers, axis lists, reply lengths and controller addresses before they select memory or
 * size a copy. The reply readers take the length from the Transaction first and then the bytes, so
 * their order of reads must match the reply. AppWindowOf supplies the span and mask that
 * PlaceInWindow needs to turn an address into an offset.
 */
#include "commands.h"

#include <algorithm>
#include <cstring>

#include "zmu/wire/axes.h"
#include "zmut5.h"

namespace zmu::zmut5 {

namespace {
constexpr std::uint32_t kTasks = 4;
// Bytes at the end of the window that no transfer reaches.
constexpr std::int64_t kWindowReserve = 64;
}  // namespace

std::int32_t TaskOrZero(std::int32_t task) {
    // The unsigned cast turns -1 into 0xFFFFFFFF, so one comparison rejects negative numbers too.
    return static_cast<std::uint32_t>(task) < kTasks ? task : 0;
}

std::int32_t AxisOrZero(std::int32_t axis) {
    return static_cast<std::uint32_t>(axis) < static_cast<std::uint32_t>(wire::kMaxAxes) ? axis : 0;
}

bool ValidAxisList(const std::int32_t* list) {
    if (list == nullptr) return false;
    // The mask leaves no sign bit, so only the upper bound needs a check.
    const std::int32_t count = list[0] & 0xFFFFFF;
    if (count > wire::kMaxAxes) return false;
    for (std::int32_t i = 1; i <= count; ++i)
        if ((list[i] & 0xFFFFFF) >= wire::kMaxAxes) return false;
    return true;
}

void ReadOrClear(Transaction& t, void* data, std::size_t length, std::size_t alignment) {
    if (!t.GetBlock(data, length, alignment)) std::memset(data, 0, length);
}

std::int32_t ReadText(Transaction& t, char* text, std::int64_t capacity, std::int32_t limit) {
    if (text == nullptr || capacity <= 0) return 0;
    std::int32_t n = 0;
    if (!t.Get(n) || n < 1 || n > limit) {
        text[0] = 0;
        return 0;
    }
    // With n = 10 and capacity 4, four bytes are copied, the fourth becomes the NUL and 4 is
    // returned.
    const auto copied = static_cast<std::size_t>(std::min<std::int64_t>(n, capacity));
    if (!t.GetBlock(text, copied, 1)) {
        text[0] = 0;
        return 0;
    }
    text[copied - 1] = 0;
    return static_cast<std::int32_t>(copied);
}

std::int32_t ReadLengthAndBlock(Transaction& t, void* data, std::size_t alignment) {
    std::int32_t n = 0;
    if (data == nullptr || !t.Get(n) || n < 0 || n > ZMUT5_BLOCK_REPLY_MAX) return 0;
    return t.GetBlock(data, static_cast<std::size_t>(n), alignment) ? n : 0;
}

AppWindow AppWindowOf(CardRef card) {
    AppWindow w;
    w.card = CardAt(card.index);
    if (w.card) {
        w.ram = w.card->windows().RamWindow();
        w.mask = static_cast<std::uint32_t>(w.card->windows().GetOffsetDpramMask());
    }
    return w;
}

WindowRange PlaceInWindow(const AppWindow& w, std::uint32_t address, std::int64_t length) {
    WindowRange r;
    r.offset = address & w.mask;
    if (r.offset == 0) return r;
    const auto limit = static_cast<std::int64_t>(w.ram.size()) - kWindowReserve;
    const auto offset = static_cast<std::int64_t>(r.offset);
    // Comparing with limit - offset avoids a sum that could overflow. An empty window has limit
    // -64 and accepts nothing.
    r.place = length >= 0 && offset < limit && length <= limit - offset ? WindowPlace::ok
                                                                        : WindowPlace::beyond;
    return r;
}

}  // namespace zmu::zmut5
