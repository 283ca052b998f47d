// Test hooks of the test service: misbehaviour injected per operation from a control file, and
// the overlap counter of each device.
//
// The control file (--hooks FILE) is read before every request; its first line whose operation
// is the request's (its local name, "rdintobject") or "*" decides what the service does:
//   OP delay MS        waits MS milliseconds, then carries the request out
//   OP fault CODE TEXT answers with a SOAP fault of code Client or Server and the text
//   OP status N        answers with the bare HTTP status N (no body) and closes the connection
//   OP close           closes the connection without answering
//   OP wrong NAME      answers HTTP 200 with the element zmut5api:NAME in place of the response
//   OP oversize N      carries the request out and pads the reply's bytes or text to N bytes
// Lines that name no known action, and empty lines, are skipped. Tests rewrite the file between
// calls (write a new file, rename it over the old one).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "soapH.h"

namespace zmu::zmut5x::testsrv {

enum class HookAction { none, delay, fault, status, close, wrong, oversize };

struct Hook {
    HookAction action = HookAction::none;
    long number = 0;   // milliseconds, HTTP status or bytes
    std::string text;  // fault code and text, or the element's name
};

// The hook for `operation` in the control file `file` (none when the file is missing).
Hook FindHook(const char* file, const char* operation);

// Before the operation: waits, or answers in the hook's place. SOAP_OK when the operation is to
// be carried out; otherwise the status with which the request ends (a fault to send, or SOAP_STOP
// when the hook answered or closed the connection itself).
int ApplyHook(struct soap* soap, const Hook& hook);

// Whether the hook answers (or closes) in the operation's place.
bool AnswersItself(const Hook& hook);

// The largest size a reply is padded to (a larger one leaves the reply as it is).
inline constexpr long kMaxPadding = 64L << 20;

// A reply's bytes padded to the hook's size with 'O' (oversize); unchanged for other hooks, when
// the reply is longer already or the size is beyond kMaxPadding.
void PadReply(struct soap* soap, const Hook& hook, ByteArray_& bytes);

// The number of requests in service at once, per device, and the greatest number seen. When it
// grows, the counters are written to the counter file (--counters FILE: "DEVICE PEAK" per line).
class OverlapCounter {
  public:
    static constexpr int kDevices = 1;
    // The counter file and the device names its lines use (the device table's order).
    void SetReport(const char* file, const char* const* names) {
        report_ = file;
        names_ = names;
    }
    void Enter(int device);
    void Leave(int device);
    int Peak(int device) const { return peak_[device].load(); }

  private:
    void Report();

    const char* report_ = nullptr;
    const char* const* names_ = nullptr;
    std::atomic<int> now_[kDevices]{};
    std::atomic<int> peak_[kDevices]{};
    std::mutex report_lock_;
};

}  // namespace zmu::zmut5x::testsrv
