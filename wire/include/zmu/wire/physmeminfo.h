// The header of the physical-memory service: the first 64 bytes of the shared mapping through
// which a service outside this system publishes a block of physically contiguous host memory for
// the controller's scanner data ("Global\ZrPhysMemInfo"; on this system the shared-memory object
// "/zmu-<uid>-ZrPhysMemInfo"). The PCI library reads it and counts its users in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::wire {

inline constexpr std::int32_t kPhysMemInfoHeaderSize = 56;
inline constexpr std::int32_t kPhysMemInfoBlockSize = 0x1000000;
inline constexpr std::uint32_t kPhysMemInfoIdent =
    0xAA550000u;  // high 16 bits; low 16: the version
inline constexpr std::size_t kPhysMemInfoMapSize = 64;

struct PhysMemInfo {
    std::int32_t header_size;     // 0: 56
    std::uint32_t ident_version;  // 4: 0xAA55 in the high half, the version in the low half
    std::int32_t block_size;      // 8: 0x1000000
    std::int32_t rsv12[3];
    std::uint32_t physical;  // 24: bus address of the block, non-zero
    std::int32_t rsv28[2];
    std::int32_t users;  // 36: user count, 0 when free
    std::int32_t rsv40[6];
};
static_assert(sizeof(PhysMemInfo) == kPhysMemInfoMapSize);
static_assert(offsetof(PhysMemInfo, ident_version) == 4);
static_assert(offsetof(PhysMemInfo, block_size) == 8);
static_assert(offsetof(PhysMemInfo, physical) == 24);
static_assert(offsetof(PhysMemInfo, users) == 36);

}  // namespace zmu::wire
