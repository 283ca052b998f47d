// Card selection, the adapter settings, and the exports that carry names of the newer generation
// without anything behind them on the older controllers.
#include <cstdint>
#include <cstring>

#include "link.h"

using namespace zmu::link;

namespace {

// What the older family answers for an operation its controllers do not offer.
constexpr std::int32_t kNotOffered = -2;

// Stores T{}, which is 0 or 0.0 for the types used here. A null pointer is skipped, so callers may
// pass none.
template <typename T>
void Clear(T* out) {
    if (out != nullptr) *out = T{};
}
// Writes the terminator and leaves the rest of the buffer as it was, so one writable byte is
// enough.
void ClearText(char* text) {
    if (text != nullptr) text[0] = '\0';
}

}  // namespace

extern "C" {

// Nothing is set up at load time; 1 tells the loader that the library may stay.
std::int32_t LibMain(void*, std::int32_t, std::int32_t, void*) {
    return 1;
}
std::int32_t WEP(std::int32_t) {
    return 1;
}

// One card per link.
std::int32_t CardSelect(std::int32_t card) {
    return card == 0 ? 0 : -1;
}

// The frame sends nothing here. It holds the library mutex while the setting changes, and its
// destructor gives the mutex back after the result has been computed.
std::int32_t SelectIrq(std::int32_t line) {
    Frame f;
    return BoundLink().select_irq(line);
}
std::int32_t SelectQpramAddress(std::int32_t address) {
    Frame f;
    return BoundLink().select_window(address);
}

// ---- Names of the newer generation that send nothing -----------------------------------------
std::int32_t gettskinfo(std::int32_t, std::int32_t* info) {
    // Callers get the fixed value 3 for whatever number they pass, and the result is 0 even
    // without a pointer.
    if (info != nullptr) *info = 3;
    return 0;
}
// No frame is opened, so the answer is a count of 0 with success whether or not a link is open.
std::int32_t rdNumDigIO(std::int32_t* count) {
    Clear(count);
    return 0;
}
std::int32_t rdDriverVersion() {
    return 0;
}
// A size of zero or less leaves the buffer untouched. A size of 1 is enough, since the terminator
// is the one byte written.
std::int32_t rdZmuStatus(char* text, std::int32_t size) {
    if (size > 0) ClearText(text);
    return 0;
}
// Reports success without touching either pointer, so the caller's storage keeps what it held
// before the call.
std::int32_t rdOptionInt(void*, void*) {
    return 0;
}
std::int32_t zrMXI_GetpCI(void*, void*) {
    return 0;
}
std::int32_t zrMXI_OpCodeToLinkMTX(void*, void*) {
    return 0;
}
std::int32_t wrEffRadius(void*, void*) {
    return 0;
}
std::int32_t wrJerk(void*, void*) {
    return 0;
}
std::int32_t wrJerkRel(void*, void*) {
    return 0;
}
std::int32_t wrMDVel(void*, void*) {
    return 0;
}
std::int32_t wrslsp(void*, void*) {
    return 0;
}
// Answers 4, neither the 0 of its neighbours nor kNotOffered; the arguments are not looked at.
std::int32_t wrOptionInt(void*, void*) {
    return 4;
}
std::int32_t wrOptionDbl(void*, void*) {
    return 4;
}
std::int32_t rdModeReg(void*) {
    return 0;
}
std::int32_t wrModeReg(void*) {
    return 0;
}
std::int32_t wrErrorReg(void*) {
    return 0;
}
std::int32_t rdOsVersion(void*) {
    return 0;
}
std::int32_t rdPldVersion(void*) {
    return 0;
}
std::int32_t szpa(void*, void*, void*) {
    return 0;
}
// Unlike rdModeReg, this one does store a 0, so the caller reads a defined value.
std::int32_t rdErrorReg(std::int32_t* value) {
    Clear(value);
    return 0;
}
std::int32_t getEnvStr(char* text) {
    ClearText(text);
    return 0;
}
// From here on the answer is -2 rather than 0, which lets a caller tell an absent operation from
// one that is accepted and ignored.
std::int32_t rdOsTraceBuffer(void*, void*) {
    return kNotOffered;
}
std::int32_t wrdpoffset(void*, void*) {
    return kNotOffered;
}
std::int32_t wrdvoffset(void*, void*) {
    return kNotOffered;
}
std::int32_t wrgfaux(void*, void*) {
    return kNotOffered;
}
std::int32_t zrMXI_GetpOSTRACE(void*) {
    return kNotOffered;
}
std::int32_t wrtrovrst(void*) {
    return kNotOffered;
}
// The value is cleared before the refusal, so a caller that ignores the result reads 0 and not
// leftover memory.
std::int32_t rdMCiS(std::int32_t, std::int32_t* value) {
    Clear(value);
    return kNotOffered;
}
// Defines an export with an axis number and a double result. Use it inside the extern "C" block,
// or the generated name gets C++ linkage and cannot be found by its plain name.
#define ZMU_AXIS_DOUBLE_NOT_OFFERED(name)            \
    std::int32_t name(std::int32_t, double* value) { \
        Clear(value);                                \
        return kNotOffered;                          \
    }
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdZeroOffset)
ZMU_AXIS_DOUBLE_NOT_OFFERED(rddpoffset)
ZMU_AXIS_DOUBLE_NOT_OFFERED(rddvoffset)
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdgfaux)
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdptp)
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdslsp)
std::int32_t rdpir(std::int32_t* value) {
    Clear(value);
    return kNotOffered;
}
// The same refusal for signatures without an axis number.
#define ZMU_DOUBLE_NOT_OFFERED(name)   \
    std::int32_t name(double* value) { \
        Clear(value);                  \
        return kNotOffered;            \
    }
ZMU_DOUBLE_NOT_OFFERED(rddtv)
ZMU_DOUBLE_NOT_OFFERED(rdtrovrst)
ZMU_DOUBLE_NOT_OFFERED(wrtrjerk)
std::int32_t rdAsmSecureParams(std::int32_t, char* text) {
    ClearText(text);
    return 0;
}
// Looks like ZMU_AXIS_DOUBLE_NOT_OFFERED but returns 0: the caller sees a successful read of 0.0.
// Moving a name between the two macros changes what callers conclude.
#define ZMU_AXIS_DOUBLE_ZERO(name)                   \
    std::int32_t name(std::int32_t, double* value) { \
        Clear(value);                                \
        return 0;                                    \
    }
ZMU_AXIS_DOUBLE_ZERO(rdEffRadius)
ZMU_AXIS_DOUBLE_ZERO(rdJerk)
ZMU_AXIS_DOUBLE_ZERO(rdJerkRel)
ZMU_AXIS_DOUBLE_ZERO(rdMDVel)
ZMU_AXIS_DOUBLE_ZERO(rdrv)

// ---- Operations the development environment binds but the older controllers do not offer -----
std::int32_t ssfn(std::int32_t*, std::int32_t, double) {
    return kNotOffered;
}
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdPosErr)
std::int32_t rdSysVarInt(std::int32_t, std::int32_t* value) {
    Clear(value);
    return kNotOffered;
}
ZMU_AXIS_DOUBLE_NOT_OFFERED(rdSysVarDbl)
std::int32_t wrSysVarInt(std::int32_t, std::int32_t) {
    return kNotOffered;
}
std::int32_t wrSysVarDbl(std::int32_t, double) {
    return kNotOffered;
}
std::int32_t rdAxVarInt(std::int32_t, std::int32_t, std::int32_t* value) {
    Clear(value);
    return kNotOffered;
}
// Both selectors are ignored, so an out-of-range one gets the same -2 as a valid one.
std::int32_t rdAxVarDbl(std::int32_t, std::int32_t, double* value) {
    Clear(value);
    return kNotOffered;
}
std::int32_t wrAxVarInt(std::int32_t, std::int32_t, std::int32_t) {
    return kNotOffered;
}
std::int32_t wrAxVarDbl(std::int32_t, std::int32_t, double) {
    return kNotOffered;
}

}  // extern "C"
