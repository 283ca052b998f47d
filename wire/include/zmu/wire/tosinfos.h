// tosinfos: the operating-system information block (48 bytes), module memory.
//
// Host command 255 returns it; the host tests the text and learns the axis count and whether
// system data have been loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire {

struct tosinfos {
    char osid[40];               // 0: "OS ZMU-7100 V2.60", zero-terminated
    std::int32_t count;          // 40: number of axes: real axes plus virtual axes
    std::int32_t sysdataloaded;  // 44: 1 when system data were loaded by the host, else 0
};

inline constexpr std::size_t kTosinfosSize = 48;

static_assert(sizeof(tosinfos) == kTosinfosSize);
static_assert(std::is_standard_layout_v<tosinfos> && std::is_trivial_v<tosinfos>);
static_assert(offsetof(tosinfos, osid) == 0);
static_assert(offsetof(tosinfos, count) == 40);
static_assert(offsetof(tosinfos, sysdataloaded) == 44);

}  // namespace zmu::wire
