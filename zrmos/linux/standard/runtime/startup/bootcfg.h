// The boot configuration of the run-time (`ZrMosInit`): system keys of the boot environment read
// in a fixed order into `SysGlobal`, `tosinfos` and the module, with the per-axis motor types.
#pragma once

#include <cstdint>

namespace zmu::runtime {

// The delay around the open-loop switch of the profile generator ("DelayBeforeOLSR" × 1000).
extern std::int32_t DelayBeforeOLSR;

inline constexpr int kDefaultAxes = 3;
inline constexpr std::int32_t kDefaultSampleTime = 1000;
inline constexpr std::int32_t kMinSampleTime = 100;
inline constexpr std::int32_t kMaxSampleTime = 5000;
inline constexpr std::uint32_t kSysClock50MHz = 50000000;
inline constexpr std::uint32_t kSysClock66MHz = 66666666;

// Reads the boot configuration. 0, or -1 after an invalid axis count, sample time or bus clock
// (the message is logged and ZRMOSTerminate(1) has run; start-up must not go on).
int ZrMosInit();

}  // namespace zmu::runtime
