// The connection record behind the handle of the exports, its opening and closing, and the call
// frame that every export runs around its one remote call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "proxy.h"
#include "status.h"
#include "zmu/host/transaction.h"
#include "zmu/win/named_mutex.h"
#include "zmut5x.h"

struct ZmuT5XConnection {
    std::unique_ptr<zmut5Xapi> proxy;
    std::int64_t hndl = 0;  // the remote handle; 0 until the open gives one
    std::string url;        // the proxy's endpoint
    bool has_url = false;
    std::int32_t errors = 0;  // failed remote calls; only grows
    DllErrorRoutine routine = nullptr;
    std::unique_ptr<zmu::win::NamedMutex> mutex;  // null when it could not be had
    // One call at a time on the call context, also when the named mutex is missing or its wait
    // ended without it; recursive, so that the error routine may call exports of the connection.
    std::recursive_mutex context;
};

namespace zmu::zmut5x {

// The mutex name of a device file name: "ZmuT5XMutex" and the name, whole.
std::string MutexName(const char* device);

// Builds a connection (ZmuT5XOpen without the checks of the handle variable). Null when the
// record cannot be allocated; `*result` receives the export's result.
ZmuT5XConnection* OpenConnection(const char* url, const char* device, std::int32_t connect_timeout,
                                 std::int32_t* result);
std::int32_t CloseConnection(ZmuT5XConnection* c);

// Whether a connection keeps its TCP connection between calls: always here (the probe below says
// which Windows version kept it; on Linux every version may).
inline constexpr bool kKeepConnection = true;

// 1 only on the one Windows version whose calls keep their TCP connection; never here.
std::int32_t WindowsXpProbe();

// The description of the last failed call: "SOAP FAULT: code\n\"string\"\nFault Detail: detail\n";
// empty when the last call succeeded.
std::string FaultText(struct soap* soap);

// Frame steps 3 to 5 after the call: counts and reports a failure, releases the call's memory.
std::int32_t FinishCall(ZmuT5XConnection& c, const char* name);

// One export's remote call on `c`: the device mutex (at most 5000 ms; the call runs also when the
// wait ends without it), the call, the count and report of a failure, the release of the call's
// memory. Returns the call's status.
template <class Call>
std::int32_t RunFrame(ZmuT5XConnection& c, const char* name, Call&& call) {
    host::MutexFrame device(c.mutex.get());
    std::lock_guard<std::recursive_mutex> context(c.context);
    call(*c.proxy);
    return FinishCall(c, name);
}

// The result of an export whose result is a status of the controller (a download, the start-up,
// a boot): the call's status when the remote call failed (the error routine has heard it too),
// so that a failed call never reads as success; else the reply's result.
inline std::int32_t FailedCallOr(std::int32_t call_status, std::int32_t result) {
    return call_status != kStatusOk ? call_status : result;
}

}  // namespace zmu::zmut5x
