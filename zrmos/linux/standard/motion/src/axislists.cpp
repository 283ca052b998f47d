// Axis commands on a list of axes with their sync bracket (zmu/motion/axislists.h).
#include "zmu/motion/axislists.h"

#include <algorithm>
#include <cstring>

#include "zmu/motion/ctrlr.h"

namespace zmu::motion {

namespace {

// These two codes must keep their rows in the table of CTRLRCmd_as; both actions end in Post and
// so need the sync bits set afterwards.
constexpr std::int32_t kCmdZeroOffset = 35;
constexpr std::int32_t kCmdOverrideRamp = 83;
constexpr std::int32_t kRecordNow = 132;
constexpr std::int32_t kRecordListed = 142;
// Strips the flag bits that a list word carries above the axis number: 0x40000002 becomes axis 2.
constexpr std::uint32_t kAxisBits = 0xFFFFFFu;

// The result points into the caller's request, so it is valid only as long as that buffer.
const std::byte* RecordOf(const std::byte* request) {
    return request + offsetof(MfRecordingRequest, delay);
}

// The axes the controller runs (`count` of tosinfos), limited to the records there are.
int RunAxes() {
    const wire::tosinfos* os = CtrlrRecordsOf().osinfo;
    const int n = os != nullptr ? os->count : 0;
    return std::clamp(n, 0, kAxisRecords);
}

}  // namespace

std::int32_t MFCmdCtrlr(std::int32_t code, std::int32_t n, const std::int32_t* list) {
    for (std::int32_t i = 0; i < n; ++i)
        CTRLRCmd_as(code,
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(list[i]) & kAxisBits));
    return 0;
}

// The sync bits come last, once every listed axis has its command, because they release the posted
// commands.
void MFutrovr(std::int32_t n, const std::int32_t* list) {
    CTRLRWaitSyncSema(n, list);
    MFCmdCtrlr(kCmdOverrideRamp, n, list);
    CTRLRSetSyncSema(n, list);
}

void MFazo(std::int32_t v) {
    std::int32_t list[kAxisRecords] = {};
    const int n = RunAxes();
    wire::GdC* axes = CtrlrRecordsOf().gdc;
    for (int i = 0; i < n; ++i) {
        list[i] = i;
        // The index must be in the axis record before command 35 is posted.
        axes[i].zoindex = v;
    }
    CTRLRWaitSyncSema(n, list);
    MFCmdCtrlr(kCmdZeroOffset, n, list);
    CTRLRSetSyncSema(n, list);
    // Unlike MFutrovr, this waits once more after the release before it returns.
    CTRLRWaitSyncSema(n, list);
}

void MFlpr_as(const std::byte* request) {
    MfRecordingRequest r;
    // Copied out because a byte pointer promises no alignment for the structure.
    std::memcpy(&r, request, sizeof r);
    CTRLRlpr_as(kRecordNow, r.axis, RecordOf(request));
}

void MFlprs(std::int32_t n, const std::int32_t* list, const std::byte* request) {
    CTRLRWaitSyncSema(n, list);
    for (std::int32_t i = 0; i < n; ++i) CTRLRlpr_as(kRecordListed, list[i], RecordOf(request));
    CTRLRSetSyncSema(n, list);
}

}  // namespace zmu::motion
