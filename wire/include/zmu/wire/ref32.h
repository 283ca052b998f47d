// 32-bit references into the board window.
//
// Shared records keep their byte layout on 64-bit hosts, so a record never holds a native
// pointer. A slot that points somewhere holds the byte offset of the target from the start of
// the board window (the mailbox sits at offset 0). Offset 0 is the null reference: nothing in a
// shared record ever points at the first byte of the mailbox.
//
// When the controller hands an address to the host (a reply word, a directory word), it sends
// the controller address 0x80000000 | offset; the host masks it back to an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "zmu/wire/access.h"

namespace zmu::wire {

inline constexpr std::uint32_t kControllerAddressBit = 0x80000000u;

// The controller address of a window offset; the null offset stays 0.
constexpr std::uint32_t ControllerAddress(std::uint32_t offset) noexcept {
    return offset == 0 ? 0 : (kControllerAddressBit | offset);
}

// The window offset named by a controller address: 0 for 0, nothing when bit 31 is clear
// (the word is not a controller address).
constexpr std::optional<std::uint32_t> WindowOffset(std::uint32_t address) noexcept {
    if (address == 0) return 0u;
    if ((address & kControllerAddressBit) == 0) return std::nullopt;
    return address & ~kControllerAddressBit;
}

template <class T>
class Ref32 {
  public:
    using element_type = T;

    // Trivial, so that records holding references can be cleared with memset and copied with
    // memcpy; Ref32{} (value-initialised) is the null reference.
    Ref32() noexcept = default;
    constexpr explicit Ref32(std::uint32_t offset) noexcept : offset_(offset) {}

    constexpr std::uint32_t offset() const noexcept { return offset_; }
    constexpr bool is_null() const noexcept { return offset_ == 0; }
    constexpr explicit operator bool() const noexcept { return offset_ != 0; }
    constexpr std::uint32_t controller_address() const noexcept {
        return ControllerAddress(offset_);
    }

    // The reference a controller address names; nothing when it is not a controller address.
    static constexpr std::optional<Ref32> FromControllerAddress(std::uint32_t address) noexcept {
        const auto offset = WindowOffset(address);
        if (!offset) return std::nullopt;
        return Ref32(*offset);
    }

    // The target inside `window`, or null when the reference is null, when `count` objects of T
    // would not lie wholly inside the window, or when the address is not aligned for T.
    T* resolve(std::span<std::byte> window, std::size_t count = 1) const noexcept {
        if (!Resolvable(window.data(), window.size(), count)) return nullptr;
        return reinterpret_cast<T*>(window.data() + offset_);
    }
    const T* resolve(std::span<const std::byte> window, std::size_t count = 1) const noexcept {
        if (!Resolvable(window.data(), window.size(), count)) return nullptr;
        return reinterpret_cast<const T*>(window.data() + offset_);
    }

    // The reference to `target`, which must lie inside `window` with room for one T;
    // a null target gives the null reference, a target outside the window gives nothing.
    static std::optional<Ref32> To(std::span<const std::byte> window, const T* target) noexcept {
        if (target == nullptr) return Ref32{};
        const auto address = reinterpret_cast<std::uintptr_t>(target);
        const auto base = reinterpret_cast<std::uintptr_t>(window.data());
        if (address <= base) return std::nullopt;  // offset 0 is reserved for null
        const std::uintptr_t offset = address - base;
        if (offset >= kControllerAddressBit || !fits(window.size(), offset, sizeof(T)))
            return std::nullopt;
        return Ref32(static_cast<std::uint32_t>(offset));
    }

    friend constexpr bool operator==(Ref32, Ref32) noexcept = default;

  private:
    bool Resolvable(const std::byte* base, std::size_t size, std::size_t count) const noexcept {
        if (offset_ == 0 || count == 0 || count > SIZE_MAX / sizeof(T)) return false;
        if (!fits(size, offset_, count * sizeof(T))) return false;
        return reinterpret_cast<std::uintptr_t>(base + offset_) % alignof(T) == 0;
    }

    std::uint32_t offset_;
};

// A reference to a board register word; which register block it resolves against is the
// board layer's business.
using RegRef32 = Ref32<std::uint32_t>;

static_assert(sizeof(Ref32<double>) == 4 && alignof(Ref32<double>) == 4);
static_assert(std::is_trivial_v<Ref32<double>>);
static_assert(std::is_standard_layout_v<Ref32<double>>);

}  // namespace zmu::wire
