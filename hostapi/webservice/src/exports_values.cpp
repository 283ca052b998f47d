// The value, block, filter and start-up exports of libzmut5x.so, and the entries that do nothing
// on this transport: each family one helper, its members the rows of object_rows.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "connection.h"
#include "object_rows.h"
#include "zmut5x.h"

using namespace zmu::zmut5x;

namespace {

// What an export's result says about its call.
enum Outcome { kNone, kZeroWhenOk, kOneWhenOk, kAlwaysZero };

// Maps a call status to the number an export returns. A failed call gives 1 under kZeroWhenOk and
// 0 under kOneWhenOk; the other two outcomes give 0 whatever happened.
std::int32_t Result(Outcome o, std::int32_t status) {
    switch (o) {
        case kZeroWhenOk:
            return status == kStatusOk ? 0 : 1;
        case kOneWhenOk:
            return status == kStatusOk ? 1 : 0;
        default:
            return 0;
    }
}

// A read of one value into the caller's pointer (the engine's rule for the value).
template <class T, class Call>
std::int32_t ReadInto(ZmuT5XConnection* c, const char* name, T* out, Outcome o, Call call) {
    // No call is made for a null pointer. The status passed on merely has to differ from
    // kStatusOk, so that the result reads as a failure: 1 under kZeroWhenOk, 0 under kOneWhenOk.
    if (c == nullptr || out == nullptr) return Result(o, kStatusOutOfMemory);
    // Starts from the caller's value, so the unconditional store after the frame restores it when
    // nothing was sent.
    T value = *out;
    const std::int32_t status = RunFrame(*c, name, [&](zmut5Xapi& p) { call(p, value); });
    *out = value;
    return Result(o, status);
}

// The an argument carries an axis, a task number or 0, depending on the row family that calls
// this.
std::int32_t IntRead(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code, int an,
                     std::int32_t* out, Outcome o) {
    return ReadInto(c, name, out, o, [&](zmut5Xapi& p, std::int32_t& v) {
        p.Call<zmut5api__rdintobject>(c->hndl, code, an, v);
    });
}

std::int32_t DoubleRead(ZmuT5XConnection* c, const char* name, zmut5api__DblObjects code, int an,
                        double* out, Outcome o) {
    return ReadInto(c, name, out, o, [&](zmut5Xapi& p, double& v) {
        p.Call<zmut5api__rddblobject>(c->hndl, code, an, v);
    });
}

// Returns the frame's raw status and not an Outcome, with 0 for a null connection. The exports
// that use it ignore this and return 0 themselves.
std::int32_t IntWrite(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code, int an,
                      int val) {
    if (c == nullptr) return 0;
    zmut5api__NoResponse out;
    return RunFrame(*c, name, [&](zmut5Xapi& p) {
        p.Call<zmut5api__wrintobject>(c->hndl, code, an, val, out);
    });
}

// Unlike IntWrite it maps the status through the outcome, so rows can choose whether their export
// reports a failure.
std::int32_t DoubleWrite(ZmuT5XConnection* c, const char* name, zmut5api__DblObjects code, int an,
                         double val, Outcome o) {
    if (c == nullptr) return Result(o, kStatusOutOfMemory);
    zmut5api__NoResponse out;
    return Result(o, RunFrame(*c, name, [&](zmut5Xapi& p) {
                      p.Call<zmut5api__wrdblobject>(c->hndl, code, an, val, out);
                  }));
}

// fAsBuffer with the caller's list (count 0..26, refused before any call otherwise) and block.
void ListBlock(ZmuT5XConnection* c, const char* name, zmut5api__AsBufferObjects code,
               const std::int32_t* list, const void* block, std::size_t bytes) {
    // The count is tested before it is used as a length. The axis numbers themselves are not
    // tested, as they index nothing here.
    if (c == nullptr || list == nullptr || block == nullptr || list[0] < 0 || list[0] > 26) return;
    std::vector<int> items(list + 1, list + 1 + list[0]);
    // An empty list goes out as a null pointer with length 0. The pointer refers to the local
    // vector, which outlives the frame.
    IntegerArray_ asx{items.empty() ? nullptr : items.data(), static_cast<int>(items.size())};
    // The size comes from the row and not from the caller, so the caller's block must hold at
    // least that many bytes. The copy provides the writable memory that ByteArray_ points to.
    std::vector<unsigned char> data(static_cast<const unsigned char*>(block),
                                    static_cast<const unsigned char*>(block) + bytes);
    ByteArray_ buffer{data.data(), static_cast<int>(data.size())};
    zmut5api__NoResponse out;
    RunFrame(*c, name,
             [&](zmut5Xapi& p) { p.Call<zmut5api__fAsBuffer>(c->hndl, code, &asx, &buffer, out); });
}

// The service's answer and the frame's status both end here; the void exports built on this have
// no way to pass them on.
void BlockWrite(ZmuT5XConnection* c, const char* name, zmut5api__BufferObjects code,
                const void* block, std::size_t bytes) {
    if (c == nullptr || block == nullptr) return;
    std::vector<unsigned char> data(static_cast<const unsigned char*>(block),
                                    static_cast<const unsigned char*>(block) + bytes);
    ByteArray_ buffer{data.data(), static_cast<int>(data.size())};
    int result = 0;
    RunFrame(*c, name,
             [&](zmut5Xapi& p) { p.Call<zmut5api__writeBuffer>(c->hndl, code, &buffer, result); });
}

// A frame without a remote call: the mutex, the error step and the memory release.
void NoCall(ZmuT5XConnection* c, const char* name) {
    if (c != nullptr) RunFrame(*c, name, [](zmut5Xapi&) {});
}

}  // namespace

extern "C" {

// With kNone the helper returns 0, so the export's result is v itself. It starts at 0, which is
// therefore also the answer for a null connection or a request that was not sent.
#define ZMUT5X_VALUE_READ(name, code)                              \
    int32_t name(ZmuT5XConnection* c) {                            \
        std::int32_t v = 0;                                        \
        return IntRead(c, #name, code, 0, &v, kNone) == 0 ? v : 0; \
    }
ZMUT5X_REMOTE_VALUE_READS(ZMUT5X_VALUE_READ)
#undef ZMUT5X_VALUE_READ

#define ZMUT5X_POINTER_READ(name, code, outcome)       \
    int32_t name(ZmuT5XConnection* c, int32_t* v) {    \
        return IntRead(c, #name, code, 0, v, outcome); \
    }
ZMUT5X_POINTER_INT_READS(ZMUT5X_POINTER_READ)
#undef ZMUT5X_POINTER_READ

#define ZMUT5X_TASK_POINTER_READ(name, code, outcome)             \
    int32_t name(ZmuT5XConnection* c, int32_t task, int32_t* v) { \
        return IntRead(c, #name, code, task, v, outcome);         \
    }
ZMUT5X_TASK_POINTER_INT_READS(ZMUT5X_TASK_POINTER_READ)
#undef ZMUT5X_TASK_POINTER_READ

#define ZMUT5X_POINTER_WRITE(name, code)                   \
    int32_t name(ZmuT5XConnection* c, int32_t* v) {        \
        if (v != nullptr) IntWrite(c, #name, code, 0, *v); \
        return 0;                                          \
    }
ZMUT5X_POINTER_INT_WRITES(ZMUT5X_POINTER_WRITE)
#undef ZMUT5X_POINTER_WRITE

#define ZMUT5X_PLAIN_COMMAND(name, code) \
    int32_t name(ZmuT5XConnection* c) {  \
        IntWrite(c, #name, code, 0, 0);  \
        return 0;                        \
    }
ZMUT5X_PLAIN_COMMANDS(ZMUT5X_PLAIN_COMMAND)
#undef ZMUT5X_PLAIN_COMMAND

#define ZMUT5X_AXIS_DOUBLE_READ(name, code, outcome)             \
    int32_t name(ZmuT5XConnection* c, int32_t axis, double* v) { \
        return DoubleRead(c, #name, code, axis, v, outcome);     \
    }
ZMUT5X_AXIS_DOUBLE_VALUE_READS(ZMUT5X_AXIS_DOUBLE_READ)
#undef ZMUT5X_AXIS_DOUBLE_READ

#define ZMUT5X_AXIS_DOUBLE_WRITE(name, code, outcome)                        \
    int32_t name(ZmuT5XConnection* c, int32_t axis, double* v) {             \
        return v != nullptr ? DoubleWrite(c, #name, code, axis, *v, outcome) \
                            : Result(outcome, kStatusOutOfMemory);           \
    }
ZMUT5X_AXIS_DOUBLE_VALUE_WRITES(ZMUT5X_AXIS_DOUBLE_WRITE)
#undef ZMUT5X_AXIS_DOUBLE_WRITE

#define ZMUT5X_ZERO_POINT(name, code)                           \
    int32_t name(ZmuT5XConnection* c, int32_t axis, double v) { \
        DoubleWrite(c, #name, code, axis, v, kNone);            \
        return 0;                                               \
    }
ZMUT5X_ZERO_POINTS(ZMUT5X_ZERO_POINT)
#undef ZMUT5X_ZERO_POINT

#define ZMUT5X_LIST_BLOCK(name, code, bytes)                           \
    void name(ZmuT5XConnection* c, int32_t* axes, const void* block) { \
        ListBlock(c, #name, code, axes, block, bytes);                 \
    }
ZMUT5X_AXIS_SET_BLOCKS(ZMUT5X_LIST_BLOCK)
#undef ZMUT5X_LIST_BLOCK

#define ZMUT5X_BLOCK_WRITE(name, code, bytes)           \
    void name(ZmuT5XConnection* c, const void* block) { \
        BlockWrite(c, #name, code, block, bytes);       \
    }
ZMUT5X_BLOCK_WRITES(ZMUT5X_BLOCK_WRITE)
#undef ZMUT5X_BLOCK_WRITE

int32_t rdNumDigIO(ZmuT5XConnection* c, int32_t* v) {
    if (c == nullptr || v == nullptr) return 1;
    std::int32_t value = *v;
    std::int32_t status = kStatusOk;
    // The frame's own return value is not used, because the error is cleared inside the lambda;
    // the status kept there decides the result.
    RunFrame(*c, "rdNumDigIO", [&](zmut5Xapi& p) {
        p.Call<zmut5api__rdintobject>(c->hndl, exGETNUMDIGIO, 0, value);
        // Must come before the error is cleared on the next line, or each failure would be
        // recorded as success.
        status = ToCallStatus(p.soap->error);
        p.soap->error = SOAP_OK;  // neither counted nor reported: the result tells
    });
    *v = value;
    return status == kStatusOk ? 0 : 1;
}

// With kNone the return value is 0 in every case, so it says nothing about the call; the value
// comes back through v alone.
int32_t rdtrovr(ZmuT5XConnection* c, double* v) {
    return DoubleRead(c, "rdtrovr", exTROVR, 0, v, kNone);
}
// A null pointer sends nothing and returns the same 0 that kNone gives after a call.
int32_t wrtrovr(ZmuT5XConnection* c, double* v) {
    return v != nullptr ? DoubleWrite(c, "wrtrovr", exTROVR, 0, *v, kNone) : 0;
}
// The argument travels in the index place, with 0 as the value. zrMXI_OpCodeToLinkMTX does the
// reverse, and both places are integers, so the compiler would not notice a swap.
int32_t burnaplpar(ZmuT5XConnection* c, int32_t value) {
    IntWrite(c, "burnaplpar", exBURNAPLPAR, value, 0);
    return 0;
}
int32_t zrMXI_OpCodeToLinkMTX(ZmuT5XConnection* c, int32_t number) {
    IntWrite(c, "zrMXI_OpCodeToLinkMTX", exOPCODETOLINKMTX, 0, number);
    return 0;
}

void uf(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    if (c == nullptr || r == nullptr) return;
    zmut5api__FilterParams f{};
    // Copies 48 bytes in one go, which relies on both structs holding these six doubles side by
    // side in this order. The parameters are taken before the frame starts, the axis number inside
    // it.
    std::memcpy(&f.kp, &r->kp, 6 * sizeof(double));  // kp, ki, kd, kpl, kfca, kfcv
    zmut5api__NoResponse out;
    RunFrame(*c, "uf", [&](zmut5Xapi& p) { p.Call<zmut5api__uf>(c->hndl, r->an, f, out); });
}

// The record changes only after a successful call, so a failure keeps all six old values and never
// a partial set. The doubles lie in the reply struct itself, which is why they can be copied after
// the frame has ended.
void rdf(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    if (c == nullptr || r == nullptr) return;
    zmut5api__dordf reply{};
    if (RunFrame(*c, "rdf", [&](zmut5Xapi& p) { p.Call<zmut5api__rdf>(c->hndl, r->an, reply); }) ==
        kStatusOk)
        std::memcpy(&r->kp, &reply.result.kp, 6 * sizeof(double));
}

void ssf(ZmuT5XConnection* c, int32_t axis, int32_t command, double value) {
    if (c == nullptr) return;
    zmut5api__NoResponse out;
    RunFrame(*c, "ssf",
             [&](zmut5Xapi& p) { p.Call<zmut5api__ssf>(c->hndl, axis, command, value, out); });
}

// The service's result and the frame's status both go to FailedCallOr, which forms the return
// value; a null connection gives 0 without a call.
int32_t BootFile(ZmuT5XConnection* c, const char* boot_file_name) {
    if (c == nullptr) return 0;
    int result = 0;
    const std::int32_t status = RunFrame(*c, "BootFile", [&](zmut5Xapi& p) {
        p.Call<zmut5api__BootFile>(c->hndl, const_cast<char*>(boot_file_name), result);
    });
    return FailedCallOr(status, result);
}

// The timeout is only passed to the service and not applied here. A failed call returns 0, the
// same as a null connection.
int32_t ZmuT5CheckOSRunning(ZmuT5XConnection* c, double timeout_seconds) {
    if (c == nullptr) return 0;
    int result = 0;
    if (RunFrame(*c, "ZmuT5CheckOSRunning", [&](zmut5Xapi& p) {
            p.Call<zmut5api__ZmuT5CheckOSRunning>(c->hndl, timeout_seconds, result);
        }) != kStatusOk)
        return 0;
    return result;
}

// The unnamed arguments keep the signature and are not sent. The call can still wait for the
// mutex, as NoCall enters the frame.
void spd(ZmuT5XConnection* c, int32_t, int32_t, int32_t) {
    NoCall(c, "spd");
}
void spvtd(ZmuT5XConnection* c, int32_t, int32_t, int32_t) {
    NoCall(c, "spvtd");
}
void ssfn(ZmuT5XConnection* c, int32_t, int32_t, int32_t, int32_t) {
    NoCall(c, "ssfn");
}
void wrBlk(ZmuT5XConnection* c, void*) {
    NoCall(c, "wrBlk");
}
// The buffer is not written and the result is 0, so a caller must not read the buffer as if a
// message had arrived.
int32_t getmsgstr(ZmuT5XConnection* c, void*, int32_t) {
    NoCall(c, "getmsgstr");
    return 0;
}
int32_t rdBlk(ZmuT5XConnection* c, void*) {
    NoCall(c, "rdBlk");
    return 0;
}
int32_t zmuinit(ZmuT5XConnection* c, int32_t) {
    NoCall(c, "zmuinit");
    return 0;
}
// The 0 does not mean that a file was written: the name is not even looked at.
int32_t FlashFile(ZmuT5XConnection* c, const char*) {
    NoCall(c, "FlashFile");
    return 0;
}
// The value is set to 0.0 even when the connection is null, so the caller's variable is defined
// after the call.
void rdPosErr(ZmuT5XConnection* c, int32_t, double* v) {
    NoCall(c, "rdPosErr");
    if (v != nullptr) *v = 0.0;
}
// No frame is entered here, so neither the mutex nor the error step is involved, and the buffer
// stays as it was.
void rdasmecs(ZmuT5XConnection*, void*) {}
// A fixed answer that does not touch the connection, so it works before one exists.
int32_t rdDriverVersion(ZmuT5XConnection*) {
    return 1;
}
// This and the variable entries below refuse with -1 without using the connection or the pointer;
// a read leaves the caller's variable unchanged.
int32_t rdSysVarInt(ZmuT5XConnection*, int32_t, void*) {
    return -1;
}
int32_t rdSysVarDbl(ZmuT5XConnection*, int32_t, void*) {
    return -1;
}
int32_t wrSysVarInt(ZmuT5XConnection*, int32_t, void*) {
    return -1;
}
int32_t wrSysVarDbl(ZmuT5XConnection*, int32_t, void*) {
    return -1;
}
int32_t rdAxVarInt(ZmuT5XConnection*, int32_t, int32_t, void*) {
    return -1;
}
int32_t rdAxVarDbl(ZmuT5XConnection*, int32_t, int32_t, void*) {
    return -1;
}
int32_t wrAxVarInt(ZmuT5XConnection*, int32_t, int32_t, void*) {
    return -1;
}
int32_t wrAxVarDbl(ZmuT5XConnection*, int32_t, int32_t, void*) {
    return -1;
}

}  // extern "C"
