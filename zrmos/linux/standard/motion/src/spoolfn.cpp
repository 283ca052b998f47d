// The spooler commands of the host and of tasks on a list of axes: start (every listed axis
// with spooled elements starts in the same sample), stop, delete, and the spooler function
// element.
#include <array>

#include "profile_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/spline.h"

namespace zmu::motion {

using namespace detail;

namespace {

std::int32_t AxisOfEntry(std::int32_t entry) {
    return entry & 0xFFFFFF;
}

// Axis command `code` on every listed axis, taken over by the sample cycle before the call
// returns.
void PostAndWait(std::int32_t code, std::int32_t n, const std::int32_t* axes) {
    CTRLRWaitSyncSema(n, axes);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis < kAxisRecords) CTRLRCmd_as(code, axis);
    }
    CTRLRSetSyncSema(n, axes);
    CTRLRWaitSyncSema(n, axes);
}

// A resource handle of the special function 3000: it must name a valid object of the controller's
// object handle table; a host number is never taken as an address.
bool ValidHandle(std::int32_t handle) {
    const auto resolve = CtrlrServicesOf().ResolveObjectHandle;
    return resolve != nullptr && resolve(handle) != nullptr;
}

}  // namespace

void MFssms(std::int32_t n, const std::int32_t* axes) {
    if (Spl().blocksize == 0) MFexesspline(n, axes, nullptr, 0, 0);
    CTRLRWaitSyncSema(n, axes);
    RtLock lock;
    std::array<std::int32_t, kAxisRecords> start{};
    int count = 0;
    for (std::int32_t i = 0; i < n && count < kAxisRecords; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords || Axis(axis).nspooled < 1) continue;
        ClearBits(Axis(axis).axst, wire::kAxstPe | wire::kAxstIp);
        start[static_cast<std::size_t>(count++)] = axis;
    }
    if (count == 0) return;
    for (int i = 0; i < count; ++i) CTRLRCmd_as(53, start[static_cast<std::size_t>(i)]);
    CTRLRSetSyncSema(count, start.data());
}

void MFsstps(std::int32_t n, const std::int32_t* axes) {
    PostAndWait(54, n, axes);
}

void MFsdels(std::int32_t n, const std::int32_t* axes) {
    PostAndWait(55, n, axes);
}

void MFssf(std::int32_t n, const std::int32_t* axes, std::int32_t subcode, double value,
           std::int32_t lineorpcap) {
    if (n <= 0) return;
    if (subcode == kSsfEndSequence) {
        board::printk(KERN_ERR "spooler function %i refused: no look-ahead to end the sequence\n",
                      subcode);
        RaiseError(wire::kErrorregCommand);
        return;
    }
    if (subcode == kSsfHandle && !ValidHandle(lineorpcap)) {
        board::printk(KERN_ERR "No valid Handle (0x%x) found at SSFI (3000)\n",
                      static_cast<unsigned>(lineorpcap));
        RaiseError(wire::kErrorregCommand);
        return;
    }
    const wire::SpecialFunctionElement e{wire::kOpSpecialFunction, subcode, value, lineorpcap, 0};
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t axis = AxisOfEntry(axes[i]);
        if (axis >= kAxisRecords) continue;
        RtLock lock;
        SpoolerPut(Axis(axis), &e, sizeof e);
    }
}

}  // namespace zmu::motion
