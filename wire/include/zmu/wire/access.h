// Byte-level access to shared records.
//
// Shared records are read and written by the controller and the host at fixed byte offsets.
// Some records place doubles on 4-byte boundaries, and task code addresses words by an offset
// taken from its own operands, so every access by offset goes through memcpy: it is defined for
// any alignment and never creates an overlaid object at a misaligned address.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace zmu::wire {

// Every layout in this folder is little-endian; the host and controller builds both are.
static_assert(std::endian::native == std::endian::little,
              "the shared byte layouts are little-endian and are accessed in place");

template <class T>
concept WireValue = std::is_trivially_copyable_v<T>;

// True when the `length` bytes at `offset` lie inside an area of `size` bytes.
// Written so that no sum can overflow, whatever the caller passes.
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t length) noexcept {
    return offset <= size && length <= size - offset;
}

// Reads the T stored at base + offset (any alignment). The caller guarantees the bytes exist;
// use try_load for offsets that come from outside.
template <WireValue T>
T load(const void* base, std::size_t offset) noexcept {
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(base) + offset, sizeof(T));
    return value;
}

// Writes `value` at base + offset (any alignment).
template <WireValue T>
void store(void* base, std::size_t offset, const T& value) noexcept {
    std::memcpy(static_cast<std::byte*>(base) + offset, &value, sizeof(T));
}

// Reads a T at `offset` inside `area`; nothing when the value would not lie wholly inside.
template <WireValue T>
std::optional<T> try_load(std::span<const std::byte> area, std::size_t offset) noexcept {
    if (!fits(area.size(), offset, sizeof(T))) return std::nullopt;
    return load<T>(area.data(), offset);
}

// Writes a T at `offset` inside `area`; false (and nothing written) when it would not fit.
template <WireValue T>
bool try_store(std::span<std::byte> area, std::size_t offset, const T& value) noexcept {
    if (!fits(area.size(), offset, sizeof(T))) return false;
    store(area.data(), offset, value);
    return true;
}

// The bytes of one record, for the checked accessors above.
template <class Record>
std::span<const std::byte, sizeof(Record)> bytes_of(const Record& record) noexcept {
    return std::span<const std::byte, sizeof(Record)>(reinterpret_cast<const std::byte*>(&record),
                                                      sizeof(Record));
}
template <class Record>
std::span<std::byte, sizeof(Record)> bytes_of(Record& record) noexcept {
    return std::span<std::byte, sizeof(Record)>(reinterpret_cast<std::byte*>(&record),
                                                sizeof(Record));
}

}  // namespace zmu::wire
