// Shared helpers of the axis-controller sources: where the records are, atomic bit changes,
// flag names, and the unit and number conversions.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "zmu/board/sync.h"
#include "zmu/board/window.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/wire/truncate.h"

namespace zmu::motion::detail {

struct Env {
    CtrlrRecords rec;
    CtrlrServices svc;
};
extern Env g_env;
// The controller state of every axis (CtrlrAxisOf), reached here without a call.
extern std::array<CtrlrAxis, kAxisRecords> g_axes;
// True until the first CTRLRReset has allocated the spooler blocks.
extern bool g_first_time;
bool AllocateSpooler(GdC& g);

inline wire::SysGlobal& SG() {
    return *g_env.rec.sysglobal;
}
inline wire::gcncp& CP() {
    return *g_env.rec.cncp;
}
inline const CtrlrServices& Svc() {
    return g_env.svc;
}
inline GdC& Axis(int axis) {
    return g_env.rec.gdc[axis];
}
inline AXISCOM& SysData(int axis) {
    return g_env.rec.axiscom[axis];
}

// The axis index of a record, from its place in the array: never from `an`, which lives in
// memory the host can write.
inline int AxisOf(const GdC& g) {
    return static_cast<int>(&g - g_env.rec.gdc);
}
inline CtrlrAxis& Ext(const GdC& g) {
    return g_axes[static_cast<std::size_t>(AxisOf(g))];
}
// The motor-type option byte of an axis (bit 0: friction mode).
inline std::uint8_t MotorTypeOptions(int axis) {
    const std::uint8_t* o = g_env.rec.motortypeoptions;
    return o != nullptr ? o[axis] : 0;
}

// The number of axes the controller runs (`count` of tosinfos), limited to the records there are.
inline int AxisCount() {
    const int n = g_env.rec.osinfo->count;
    return n < 0 ? 0 : (n > kAxisRecords ? kAxisRecords : n);
}

// Moves the desired-position history back by one sample (dphist[k] = dphist[k - 1] for k from
// 11 down to `first`), through a copy of fixed size: a move of overlapping bytes would be a
// library call every sample.
template <int first = 1>
inline void ShiftDesiredHistory(GdC& g) {
    constexpr std::size_t n = 12 - first;
    double h[n];
    std::memcpy(h, &g.dphist[first - 1], sizeof h);
    std::memcpy(&g.dphist[first], h, sizeof h);
}

// The end of a loop sample (VgWerteStdFilter): this sample's filter values become the previous
// ones; the real position. Inline for the position loop of every axis.
inline double CarryFilterState(GdC& g, CtrlrAxis& x) {
    ShiftDesiredHistory(g);
    x.perrprev2 = x.perrprev;
    x.perrprev = g.perr;
    x.ptermprev = x.pterm;
    x.dtermprev = x.dterm;
    g.isumprev = g.isum;
    x.fftermprev = x.ffterm;
    g.dpdelay2 = g.dpdelay1;
    g.dpdelay1 = g.dpdelay;
    g.vff = x.vffnow;
    g.rpprev = g.rplast;
    g.rplast = g.rp;
    return g.rp;
}

// UpdateCacheRtDatas, inline for the profile generator's every axis and sample: the host reads
// the record through shared memory, which needs no cache write-back here; what remains is
// refreshing the host-visible copies.
inline void PublishRtData(GdC& g) {
    g.auxpub = g.aux;
    g.axstpub = std::atomic_ref<std::uint32_t>(g.axst).load(std::memory_order_relaxed);
}

// Bits of words that other contexts change too are changed with atomic read-modify-writes, and
// only when the word does not already hold them: the sample cycle sets and clears most of its
// flags every sample without changing them, and a locked write costs far more than a load. (A
// change by another context right after the load is as if the write had come first.)
inline void SetBits(std::uint32_t& word, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t> w(word);
    if ((w.load(std::memory_order_relaxed) & bits) != bits)
        w.fetch_or(bits, std::memory_order_relaxed);
}
inline void ClearBits(std::uint32_t& word, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t> w(word);
    if ((w.load(std::memory_order_relaxed) & bits) != 0)
        w.fetch_and(~bits, std::memory_order_relaxed);
}
inline void RaiseError(std::uint32_t bits) {
    SetBits(CP().ERRORREG, bits);
}

// `ctrlrflags` bits used by the axis controllers.
enum : std::uint32_t {
    kCfTranslatoric = 0x1,     // gear unit is a length (mm, inch, m)
    kCfSwLimits = 0x2,         // software limits supervised (set home done)
    kCfFirstInit = 0x10,       // first initialisation of the record pending
    kCfSpoolRepeat = 0x20,     // spooled sequence is repeated
    kCfMpeArmed = 0x40,        // maximum position error supervised
    kCfOlStep = 0x80,          // open-loop step output running
    kCfSpoolSeq = 0x100,       // spooler sequence continues
    kCfHeld = 0x200,           // loop held: no close loop, no control
    kCfSetUp = 0x2000,         // factors and limits set up from system data
    kCfDriveEnabled = 0x8000,  // drive enable outputs switched on
};

// `mcpmode` bit: the output word is set by another function.
inline constexpr std::uint32_t kMcpmodeDirect = 0x2;

// MODEREG bits read here.
enum : std::int32_t {
    kModeregSimulation = 0x1000000,  // simulation without output
    kModeregDropOffset = 0x8000000,  // zero offsets are not kept
};

// Length factor L(u) of unit u (0..7): entry 2 + u of `unitfactor`.
inline constexpr int kLengthUnits = 8;
inline bool ValidLengthUnit(std::int32_t u) {
    return u >= 0 && u < kLengthUnits;
}
inline double L(std::int32_t u) {
    return SG().unitfactor[2 + u];
}

using wire::TruncateToInt32;

// The board window (where GdC and the spooler blocks live), for 32-bit references.
inline std::span<std::byte> Window() {
    board::WindowAllocator* w = board::board_window();
    if (w == nullptr) return {};
    return {reinterpret_cast<std::byte*>(w->base()), w->size()};
}

// Holds zrmos_rt_mutex for a scope when the run-time has one.
class RtLock {
  public:
    explicit RtLock(bool take = true) : m_(take ? Svc().rt_mutex : nullptr) {
        if (m_) m_->lock();
    }
    ~RtLock() {
        if (m_) m_->unlock();
    }
    RtLock(const RtLock&) = delete;
    RtLock& operator=(const RtLock&) = delete;

  private:
    board::Mutex* m_;
};

// The signed pulse period of a pulse-output axis for a controller output `amplitude` (output
// units): limited to the shortest periods of each direction, 0 for no pulses.
std::int32_t PulsePeriodOf(const GdC& g, float amplitude);

}  // namespace zmu::motion::detail
