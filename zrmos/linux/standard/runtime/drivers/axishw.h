// What the encoder and output drivers share about one axis: its channel registers (only for a
// physical axis, one that is real and has channel hardware), its configuration word, the
// modulo and freeze conditions of the real position, and the arithmetic every counter reader
// uses (16-bit sign extension, the ±32768 fold, the 2^30 wrap extension).
#pragma once

#include <cstdint>

#include "drivers/encoder.h"
#include "board/flexboot.h"
#include "ground/records.h"
#include "zmu/board/regblock.h"
#include "zmu/motion/motortype.h"

namespace zmu::runtime {

namespace axishw {

// Bits of `digi` that the encoder drivers own.
inline constexpr std::uint32_t kDigiEvent = 1u << 16;
inline constexpr std::uint32_t kDigiEncoderError = 1u << 17;
inline constexpr std::uint32_t kDigiIndexLatched = 1u << 18;
inline constexpr std::uint32_t kDigiInputLatched = 1u << 19;
inline constexpr std::uint32_t kDigiAbsoluteError = (1u << 22) | (1u << 23);

// Bits of the axis configuration word `axcfg`.
inline constexpr std::int32_t kCfgInvertCount = 1 << 1;    // every encoder counts the other way
inline constexpr std::int32_t kCfgInvertCommand = 1 << 2;  // motor command and step direction
inline constexpr std::int32_t kCfgEncoderControl0 = 1 << 3;
inline constexpr std::int32_t kCfgEncoderControl1 = 1 << 6;

// MODEREG bit 24: the readers keep counting but leave `rp` as it is.
inline constexpr std::int32_t kModeregFreezeRp = 1 << 24;

// The index of an axis record (0..25), or -1 for a record outside the array.
inline int IndexOf(const AxisRecord* g) {
    const int a = g->an;
    return (a >= 0 && a < kMaxAxes) ? a : -1;
}

// Whether the axis has channel hardware at all (axes 0 to 7).
inline bool HasChannel(int axis) {
    return axis >= 0 && axis < kAxesMax && FlexChannels[axis].encregs.valid();
}

// A physical axis: a real axis with channel hardware. Only its registers are ever touched.
inline bool Physical(const AxisRecord* g) {
    const int a = IndexOf(g);
    return a >= 0 && a < RealAxisCount() && HasChannel(a);
}

// The channel registers of a physical axis; the null window for any other.
inline const FlexAxisChannels* Channels(const AxisRecord* g) {
    return Physical(g) ? &FlexChannels[g->an] : nullptr;
}

inline std::int32_t Config(const AxisRecord* g) {
    const int a = IndexOf(g);
    return a >= 0 ? SysGlobal->axcfg[a] : 0;
}

inline bool RpFrozen() {
    return (gcncp.MODEREG & kModeregFreezeRp) != 0;
}

// The rotary modulo offset `encoffs` applies: a rotary axis whose system data do not switch the
// range limitation off.
inline bool ModuloOffsetApplies(const AxisRecord* g) {
    const int a = IndexOf(g);
    return a >= 0 && (g->ctrlrflags & 1u) == 0 && axiscom[a].norangelimit == 0;
}

// A 16-bit counter value, sign-extended, bitwise complemented when `invert`.
inline std::int32_t Count16(std::uint16_t v, bool invert) {
    const std::int32_t x = static_cast<std::int16_t>(v);
    return invert ? ~x : x;
}

// The difference of two 16-bit counter readings: +32768 and -32768 swap sign, so that a step
// of at most 32767 counts either way is counted right across the counter's wrap.
inline std::int32_t Fold16(std::int32_t d) {
    if (d >= 32768) return d - 65536;
    if (d < -32767) return d + 65536;
    return d;
}

// Extends a position that wraps at ±2^31 by multiples of 2^32: a jump from above 2^30 to below
// -2^30 (or back) between two readings moves `ext`.
inline void WrapExtend(double pos, double& prev, double& ext) {
    constexpr double kQuarter = 1073741824.0;  // 2^30
    constexpr double kTurn = 4294967296.0;     // 2^32
    if (pos > kQuarter && prev < -kQuarter) ext -= kTurn;
    if (pos < -kQuarter && prev > kQuarter) ext += kTurn;
    prev = pos;
}

inline const zmu::motion::MotorType& TypeOf(const AxisRecord* g) {
    return zmu::motion::MotorTypeOf(*g);
}

// A per-axis integer boot key ("%s%i") read with base detection and an optional minus sign.
std::int32_t AxisKey(const char* name, int axis, std::int32_t absent);
// Whether the per-axis key is given at all.
bool HasAxisKey(const char* name, int axis);

}  // namespace axishw

}  // namespace zmu::runtime
