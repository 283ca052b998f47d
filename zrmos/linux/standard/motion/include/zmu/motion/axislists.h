// Axis commands on a list of axes, as the host's dispatcher and the task interpreter give them:
// one axis command for each listed axis, the override ramp, the zero offset of every axis and the
// position recordings. The forms that must reach their axes in one sample carry the sync bracket
// of the list: they wait until the sample cycle has taken the list's previous command
// (CTRLRWaitSyncSema), post the command on every listed axis, and set the list's sync bits
// (CTRLRSetSyncSema), so that the profile generator takes it on all of them in the same sample.
//
// Callers hold `mxi_mutex` (mailbox interrupt, device path, task timer), as for CTRLRCmd_as.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::motion {

// The recording request as the host and the interpreter hand it over: 28 bytes, 4-byte packed,
// followed by 4 more readable bytes. The recording record that CTRLRlpr_as takes is the 28 bytes
// from the delay field on.
#pragma pack(push, 4)
struct MfRecordingRequest {
    std::int32_t axis;
    double delay;
    double end;
    std::int32_t posunit;
    std::int32_t timeunit;
};
#pragma pack(pop)
static_assert(sizeof(MfRecordingRequest) == 28);
static_assert(offsetof(MfRecordingRequest, axis) == 0);
static_assert(offsetof(MfRecordingRequest, delay) == 4);
static_assert(offsetof(MfRecordingRequest, end) == 12);
static_assert(offsetof(MfRecordingRequest, posunit) == 20);
static_assert(offsetof(MfRecordingRequest, timeunit) == 24);

// Axis command `code` for each listed axis in order (the low 24 bits of an entry are the axis);
// no sync bracket. Returns 0.
std::int32_t MFCmdCtrlr(std::int32_t code, std::int32_t n, const std::int32_t* list);
// The path override ramp (axis command 83) on the listed axes in one sample.
void MFutrovr(std::int32_t n, const std::int32_t* list);
// Zero-offset index `v` for every axis the controller runs, then axis command 35 on all of them
// in one sample; returns once the sample cycle has taken it everywhere.
void MFazo(std::int32_t v);
// Position recording of the request's axis, started at once (132). `request` as above.
void MFlpr_as(const std::byte* request);
// Position recording of every listed axis (142) with the one request's record, started in one
// sample; the request's own axis field is not used.
void MFlprs(std::int32_t n, const std::int32_t* list, const std::byte* request);

}  // namespace zmu::motion
