// gcncp: the common task parameters (472 bytes used), module memory.
//
// Task code reads and writes these words as system variables by byte offset (the offset is the
// operand of the system-variable load and store instructions), so the offsets are part of the
// task code format. kGcncpSysVars lists every word a program may name, with its offset and type,
// as the system-variable table (sysvars.h) declares it.
// Natural alignment: every double lies on an 8-byte boundary.
//
// TRJERK and pir overlap: TRJERK is the double at 368..375 and pir the int32 at 372..375, its
// upper half. Both are task-visible by offset and both offsets are kept. Only pir is used by the
// motion code; TRJERK is cleared at initialisation, which also clears pir. Writing pir changes
// the upper half of TRJERK. pir has no member of its own: use pir() and set_pir().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "zmu/wire/access.h"
#include "zmu/wire/sysvars.h"

namespace zmu::wire {

struct gcncp {
    double TRAC;   // 0: path acceleration (user units)
    double TRVL;   // 8: path velocity
    double TRTVL;  // 16: path end velocity
    double PHI;    // 24
    double DTCA1;  // 32
    double DTCA2;  // 40
    double DTCA3;  // 48
    double PN1;    // 56
    double PN2;    // 64
    double PN3;    // 72
    std::uint8_t rsv80[184];
    double TROVR;                   // 264: path override, 1.0 at initialisation
    double LST;                     // 272
    double LET;                     // 280: 1.0 at initialisation
    std::int32_t pathunit;          // 288: length unit in which path positions are given
    std::int32_t PU;                // 292: position-unit index of path velocities
    std::int32_t TU;                // 296: time-unit index of path velocities
    std::int32_t accunit;           // 300: position-unit index of path accelerations
    std::int32_t acctime;           // 304: time-unit index of path accelerations
    std::int32_t NOA;               // 308: number of axes (count of tosinfos)
    std::int32_t SSFP;              // 312
    std::int32_t OSVERSION;         // 316: build number (260000 for build 2.6.0.000)
    std::int32_t MODEREG;           // 320: path mode bits
    std::int32_t AXSEL;             // 324: axis selection
    std::int32_t NFRAX;             // 328: mask of the non-path axes that move along
    std::uint32_t ERRORREG;         // 332: task error flags (kErrorreg...)
    std::int32_t maxspooled;        // 336: 0 at initialisation
    std::int32_t splineblocksize;   // 340: spline block size
    std::int32_t EXPANDSAMPLETIME;  // 344
    std::int32_t lahdepth;          // 348: chain steps of the last backward look-ahead pass
    double RADIUS;                  // 352
    std::int32_t NUMPARAM;          // 360
    std::int32_t BOARDTYPE;         // 364: model code of the board: 32 (ZMU-7100)
    double TRJERK;                  // 368: path jerk; its upper half is pir (see above)
    double dtv0;                    // 376: commanded path velocity of the segment in work
    double dtv1;                    // 384: maximum velocity of the segment in work
    double TROVRST;                 // 392: override ramp time in seconds
    std::int32_t CUTVELCFG;         // 400: cut-direction and cut-velocity configuration
    std::int32_t IPOLMODE;          // 404: interpolation mode
    double SHORTPROFILE;            // 408: short-segment length threshold, 5.0 at init
    std::uint8_t rsv416[24];
    // 440: event error words 0 to 6 (TOASM/KVU, EO, DNR, LSH, LSS, MPE, UI)
    std::int32_t eventerr[7];
    std::int32_t ecstate;  // 468: EtherCAT state word

    static constexpr std::size_t kPirOffset = 372;

    // Kind of the path segment in work: the int32 at 372, the upper half of TRJERK.
    std::int32_t pir() const noexcept { return load<std::int32_t>(this, kPirOffset); }
    void set_pir(std::int32_t value) noexcept { store(this, kPirOffset, value); }
};

inline constexpr std::size_t kGcncpSize = 472;

// Bits of ERRORREG.
enum : std::uint32_t {
    kErrorregUnit = 0x4,  // invalid unit in a conversion
    kErrorregSpoolerOverrun = 0x10,
    kErrorregShortSegment = 0x20,
    kErrorregSpline = 0x40,
    kErrorregCommand = 0x200,          // command or object error
    kErrorregSsfPrecondition = 0x400,  // special-function precondition
    kErrorregSpoolerPointer = 0x800,   // spooler memory pointer changed unexpectedly
    kErrorregOutputLimit = 0x4000,
    kErrorregZeroDistance = 0x8000,
    kErrorregLookAhead = 0x20000,  // look-ahead overrun
    kErrorregSerialBus = 0x40000,
    kErrorregSyncStop = 0x80000,
    kErrorregSyncTimeout = 0x200000,  // time-out while waiting for axis synchronisation
};

static_assert(sizeof(gcncp) == kGcncpSize);
static_assert(alignof(gcncp) == 8);
static_assert(std::is_standard_layout_v<gcncp> && std::is_trivial_v<gcncp>);
static_assert(offsetof(gcncp, TRAC) == 0);
static_assert(offsetof(gcncp, TRVL) == 8);
static_assert(offsetof(gcncp, TRTVL) == 16);
static_assert(offsetof(gcncp, PHI) == 24);
static_assert(offsetof(gcncp, DTCA1) == 32);
static_assert(offsetof(gcncp, DTCA2) == 40);
static_assert(offsetof(gcncp, DTCA3) == 48);
static_assert(offsetof(gcncp, PN1) == 56);
static_assert(offsetof(gcncp, PN2) == 64);
static_assert(offsetof(gcncp, PN3) == 72);
static_assert(offsetof(gcncp, TROVR) == 264);
static_assert(offsetof(gcncp, LST) == 272);
static_assert(offsetof(gcncp, LET) == 280);
static_assert(offsetof(gcncp, pathunit) == 288);
static_assert(offsetof(gcncp, PU) == 292);
static_assert(offsetof(gcncp, TU) == 296);
static_assert(offsetof(gcncp, accunit) == 300);
static_assert(offsetof(gcncp, acctime) == 304);
static_assert(offsetof(gcncp, NOA) == 308);
static_assert(offsetof(gcncp, SSFP) == 312);
static_assert(offsetof(gcncp, OSVERSION) == 316);
static_assert(offsetof(gcncp, MODEREG) == 320);
static_assert(offsetof(gcncp, AXSEL) == 324);
static_assert(offsetof(gcncp, NFRAX) == 328);
static_assert(offsetof(gcncp, ERRORREG) == 332);
static_assert(offsetof(gcncp, maxspooled) == 336);
static_assert(offsetof(gcncp, splineblocksize) == 340);
static_assert(offsetof(gcncp, EXPANDSAMPLETIME) == 344);
static_assert(offsetof(gcncp, lahdepth) == 348);
static_assert(offsetof(gcncp, RADIUS) == 352);
static_assert(offsetof(gcncp, NUMPARAM) == 360);
static_assert(offsetof(gcncp, BOARDTYPE) == 364);
static_assert(offsetof(gcncp, TRJERK) == 368);
static_assert(gcncp::kPirOffset == offsetof(gcncp, TRJERK) + 4);
static_assert(offsetof(gcncp, dtv0) == 376);
static_assert(offsetof(gcncp, dtv1) == 384);
static_assert(offsetof(gcncp, TROVRST) == 392);
static_assert(offsetof(gcncp, CUTVELCFG) == 400);
static_assert(offsetof(gcncp, IPOLMODE) == 404);
static_assert(offsetof(gcncp, SHORTPROFILE) == 408);
static_assert(offsetof(gcncp, eventerr) == 440);
static_assert(offsetof(gcncp, ecstate) == 468);

// A system variable that task programs name: its word of gcncp.
enum class SysVarType : std::uint8_t { Integer, Double };

struct GcncpSysVar {
    std::string_view name;
    std::uint32_t offset;
    SysVarType type;
    bool readonly;  // an assignment in a program source is refused
};

inline constexpr std::size_t kGcncpSysVarCount = [] {
    std::size_t n = 0;
    for (const sysvar::Var& v : sysvar::kVars) n += v.reach == sysvar::Reach::Word ? 1 : 0;
    return n;
}();

// The words of the system-variable table (zmu/wire/sysvars.h), in its order.
inline constexpr std::array<GcncpSysVar, kGcncpSysVarCount> kGcncpSysVars = [] {
    std::array<GcncpSysVar, kGcncpSysVarCount> rows{};
    std::size_t i = 0;
    for (const sysvar::Var& v : sysvar::kVars)
        if (v.reach == sysvar::Reach::Word)
            rows[i++] = {v.name, static_cast<std::uint32_t>(v.read),
                         v.type == sysvar::Type::Double ? SysVarType::Double : SysVarType::Integer,
                         v.write == sysvar::kNone};
    return rows;
}();

// The system variable of that name (exact spelling), or nothing.
constexpr std::optional<GcncpSysVar> FindGcncpSysVar(std::string_view name) noexcept {
    for (const auto& var : kGcncpSysVars) {
        if (var.name == name) return var;
    }
    return std::nullopt;
}

// Task code addresses gcncp by an offset taken from its operands: these accessors refuse any
// access that would leave the record instead of reading or writing past it.
inline std::optional<std::int32_t> LoadGcncpInt(const gcncp& g, std::uint32_t offset) noexcept {
    return try_load<std::int32_t>(bytes_of(g), offset);
}
inline std::optional<double> LoadGcncpDouble(const gcncp& g, std::uint32_t offset) noexcept {
    return try_load<double>(bytes_of(g), offset);
}
inline bool StoreGcncpInt(gcncp& g, std::uint32_t offset, std::int32_t value) noexcept {
    return try_store(bytes_of(g), offset, value);
}
inline bool StoreGcncpDouble(gcncp& g, std::uint32_t offset, double value) noexcept {
    return try_store(bytes_of(g), offset, value);
}

}  // namespace zmu::wire
