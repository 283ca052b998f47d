// ZMUT4: the command layer over the kit's port access, and the link exports of that transport.
#include "link.h"
#include "t4transport.h"
#include "zmu/portio/adapter.h"

namespace zmu::link {

namespace {

// The service entry takes no handle but the transport's Close does, so the command layer's own
// handle is filled in.
std::int32_t EndSession() {
    return t4::Close(CommandHandle());
}

// Filled by position: the entries must follow the member order of LinkServices, and two swapped
// entries of the same type would still compile.
constexpr LinkServices kZmut4{t4::Open,      t4::Close,
                              t4::Read,      t4::Write,
                              t4::Reset,     t4::PresetFailures,
                              t4::SelectIrq, t4::SelectWindow,
                              EndSession,    "ZMUT4 error message",
                              true};

}  // namespace

// bind_kt4715.cpp defines the same function, so a library links one of the two files, and that
// choice fixes its transport.
const LinkServices& BoundLink() {
    return kZmut4;
}

}  // namespace zmu::link

using namespace zmu::link;

extern "C" {
// The handle exports go straight to the transport with the caller's handle, past the command layer
// and its frames.
std::int32_t OpenLink(std::int32_t base) {
    return t4::Open(base);
}
std::int32_t CloseLink(std::int32_t handle) {
    return t4::Close(handle);
}
std::int32_t ReadLink(std::int32_t handle, void* buffer, std::int32_t length) {
    return t4::Read(handle, buffer, length);
}
std::int32_t WriteLink(std::int32_t handle, const void* data, std::int32_t length) {
    return t4::Write(handle, data, length);
}
std::int32_t ResetLink(std::int32_t handle) {
    return t4::Reset(handle);
}
std::int32_t AnalyseLink(std::int32_t handle) {
    return t4::Analyse(handle);
}
std::int32_t TestError(std::int32_t handle) {
    return t4::TestBitClear(handle, zmu::portio::kResetError);
}
std::int32_t TestRead(std::int32_t handle) {
    return t4::TestBitClear(handle, zmu::portio::kInputStatus);
}
std::int32_t TestWrite(std::int32_t handle) {
    return t4::TestBitClear(handle, zmu::portio::kOutputStatus);
}
std::int32_t ReadLinkStatus(std::int32_t* failures, std::int32_t* info) {
    return t4::Status(failures, info);
}
std::int32_t FastAccess(std::int32_t flag) {
    return t4::SetFast(flag);
}
std::int64_t T4Timer() {
    return t4::Microseconds();
}
}

// The recording start for a list of axes (ZMUT4 only): the axis list and the 28-byte record.
#include "commands.h"
// Without per-axis values ListCommand checks the length of the list but not its axis numbers,
// which are sent as they stand.
extern "C" std::int32_t lprs(const std::int32_t* list, const void* record) {
    return ListCommand(list, zmu::wire::link::Row("lprs"), record, nullptr, 0, 0);
}
