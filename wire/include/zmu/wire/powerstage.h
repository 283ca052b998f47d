// The power-stage module KVU-2260 behind object type 1400: the request kinds, the unlock words
// that must precede every write, and the recovery request. The host's panel and the board's
// simulated modules both use this header.
#pragma once

#include <cstdint>

namespace zmu::wire::powerstage {

inline constexpr std::int32_t kDataType = 3;
inline constexpr std::int32_t kMaxNodes = 26;  // node = axis number + 1
enum Index : std::int32_t {
    kControl = 1,
    kRealtimeRead = 2,
    kRealtimeWrite = 3,
    kConfigRead = 4,
    kConfigWrite = 5,
};
// A write is taken only after the two unlock words, in this order, through the real-time write
// request with this sub-index on the same node.
inline constexpr std::int32_t kUnlockSubIndex = 50;
inline constexpr std::uint16_t kUnlockFirst = 0x55AA;
inline constexpr std::uint16_t kUnlockSecond = 0xA55A;
// The recovery request: control write to this device, sub-index 0, value 1.
inline constexpr std::int32_t kRecoveryDevice = 16;

}  // namespace zmu::wire::powerstage
