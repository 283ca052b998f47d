// The plain C exports of libzmut5x.so (zmut5x.map).
#include "connection.h"
#include "reports.h"
#include "zmut5x.h"

using namespace zmu::zmut5x;

extern "C" {

int32_t ZmuT5XOpen(const char* url, int32_t /*unused*/, const char* device, int32_t connect_timeout,
                   ZmuT5XConnection** handle) {
    // The variable must hold null on entry, so that an open connection is not overwritten and
    // lost. A failed open can still store a record in it, which then needs ZmuT5Close before the
    // variable is used again.
    if (handle == nullptr || *handle != nullptr) return ZMUT5X_HANDLE_IN_USE;
    std::int32_t result = ZMUT5X_OPEN_FAILED;
    *handle = OpenConnection(url, device, connect_timeout, &result);
    return result;
}

// The record is deleted, but the caller's variable keeps the old pointer and has to be set to null
// before the next ZmuT5XOpen. A null handle gives ZMUT5X_NOT_OPEN.
int32_t ZmuT5Close(ZmuT5XConnection* handle) {
    return CloseConnection(handle);
}

int32_t ZMUT5_SetDllErrorRoutine(ZmuT5XConnection* handle, DllErrorRoutine routine) {
    if (handle != nullptr) {
        // Waits for a call in progress, so that another thread cannot change the routine between
        // FinishCall's null test and its use.
        std::lock_guard<std::recursive_mutex> g(handle->context);
        handle->routine = routine;
    }
    return 0;
}

int32_t ZMUT5_ResetDllErrorRoutine(ZmuT5XConnection* handle) {
    return ZMUT5_SetDllErrorRoutine(handle, nullptr);
}

int32_t DllEntryPoint(void* /*module*/, int32_t /*reason*/, void* /*reserved*/) {
    return 1;
}

int32_t WEP(int32_t /*unused*/) {
    ShowMessage(kStatusCaption, "WEP()");
    return 1;
}

void txbfErrorReport(ZmuT5XConnection* /*handle*/, const char* file_name, int32_t code) {
    ShowMessage(kReportCaption, TransferReportText(file_name, code));
}

void InitZmuErrorReport(ZmuT5XConnection* /*handle*/, int32_t code) {
    ShowMessage(kReportCaption, InitReportText(code));
}

void BootErrorReport(ZmuT5XConnection* /*handle*/, const char* boot_file_name, int32_t code) {
    ShowMessage(kReportCaption, BootReportText(boot_file_name, code));
}

}  // extern "C"
