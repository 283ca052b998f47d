// The spooler start of the host and task commands: every listed axis with spooled elements
// starts in the same sample.
#include <array>

#include "profile_internal.h"

namespace zmu::motion {

using namespace detail;

void MFssms(std::int32_t n, const std::int32_t* axes) {
    CTRLRWaitSyncSema(n, axes);
    RtLock lock;
    std::array<std::int32_t, kAxisRecords> start{};
    int count = 0;
    for (std::int32_t i = 0; i < n && count < kAxisRecords; ++i) {
        const std::int32_t axis = axes[i] & 0xFFFFFF;
        if (axis >= kAxisRecords || Axis(axis).nspooled < 1) continue;
        ClearBits(Axis(axis).axst, wire::kAxstPe | wire::kAxstIp);
        start[static_cast<std::size_t>(count++)] = axis;
    }
    if (count == 0) return;
    for (int i = 0; i < count; ++i) CTRLRCmd_as(53, start[static_cast<std::size_t>(i)]);
    CTRLRSetSyncSema(count, start.data());
}

}  // namespace zmu::motion
