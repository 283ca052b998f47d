// The shapes of the library's command exports beyond the axis record: a command with its
// parameters, a read of one value with what the value gets when the command fails, texts and
// blocks whose length comes from the controller, and the application window the bulk transfers
// of the common buffers, the analog-output tables, the cam tables and the scanner go through.
//
// Nothing of a reply is taken after a failed wait (the reply area then holds an older command's
// bytes); a length or an offset that comes from the controller is bounded by the caller's buffer
// or by the window before a byte is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "library.h"

namespace zmu::zmut5 {

// What the output of a read holds after a failed command.
enum class OnFailure {
    keep,       // as it was
    zero,       // 0 (also where the reply area would have been presented as data)
    minus_one,  // -1
};

// What a command export returns.
enum class Returns {
    ran,   // 1 once the transaction ran, else the failing status
    wait,  // the wait's status (a Z answer as it stands)
};

// A task number 0..3 or an axis number 0..25 as it is, any other number (negative ones too) 0.
std::int32_t TaskOrZero(std::int32_t task);
std::int32_t AxisOrZero(std::int32_t axis);

// True when the caller's axis list counts 0..26 axes (bits 0..23 of its count word) and each
// entry names an axis 0..25 in its bits 0..23: only such a list is read and sent.
bool ValidAxisList(const std::int32_t* list);
// The axis of an entry of a list that ValidAxisList accepted.
inline std::int32_t EntryAxis(std::int32_t entry) {
    return entry & 0xFFFFFF;
}

// Sends `params` (int32 or double, in order) and `op` to `card` as `kind` says.
template <class... P>
std::int32_t Command(CardRef card, SendKind kind, std::int32_t op, Returns returns, P... params) {
    Transaction t(card);
    (t.Put(params), ...);
    const std::int32_t wait = t.Send(kind, op);
    return returns == Returns::wait ? wait : t.Result();
}

// Sends `params` and `op`, and reads one value into *out; after a failed command *out is what
// `failure` says. A null `out` is refused (-1) before anything is sent.
template <class T, class... P>
std::int32_t Read(CardRef card, T* out, SendKind kind, std::int32_t op, OnFailure failure,
                  Returns returns, P... params) {
    if (out == nullptr) return kStatusRefused;
    Transaction t(card);
    (t.Put(params), ...);
    const std::int32_t wait = t.Send(kind, op);
    T value{};
    if (t.Get(value))
        *out = value;
    else if (failure == OnFailure::zero)
        *out = T{};
    else if (failure == OnFailure::minus_one)
        *out = static_cast<T>(-1);
    return returns == Returns::wait ? wait : t.Result();
}

// Reads `length` bytes (with `alignment`) into `data` after a successful wait; clears them
// otherwise.
void ReadOrClear(Transaction& t, void* data, std::size_t length, std::size_t alignment);

// Reads a length n (int32) and then a text of n bytes (alignment 1, its NUL included) into
// `text` of `capacity` bytes: at most `capacity` bytes, the last one copied always a NUL.
// Returns the bytes copied; 0 (and an empty text when there is room) after a failed wait or for
// a length outside 1..limit.
std::int32_t ReadText(Transaction& t, char* text, std::int64_t capacity, std::int32_t limit);

// Reads a length n (int32) and then n bytes (with `alignment`) into `data`: the bytes copied,
// 0 after a failed wait or for a length outside 0..ZMUT5_BLOCK_REPLY_MAX (nothing copied).
std::int32_t ReadLengthAndBlock(Transaction& t, void* data, std::size_t alignment);

// A card's application window 0 (its RAM window) while it has host memory behind it; `card`
// keeps it mapped while the holder uses it.
struct AppWindow {
    std::shared_ptr<PciCard> card;
    std::span<std::byte> ram;
    std::uint32_t mask = 0;  // the card's DPRAM mask
    explicit operator bool() const { return !ram.empty(); }
};
AppWindow AppWindowOf(CardRef card);

// Where a controller address lands in the window: masked with the card's DPRAM mask, accepted
// when not 0 and when `length` bytes from there lie below the window size minus 64.
enum class WindowPlace { ok, zero, beyond };
struct WindowRange {
    WindowPlace place = WindowPlace::zero;
    std::size_t offset = 0;
};
WindowRange PlaceInWindow(const AppWindow& w, std::uint32_t address, std::int64_t length);

}  // namespace zmu::zmut5
