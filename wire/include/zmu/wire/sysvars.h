// The system variables: every value a task program or the host reads or writes by name or by
// number, one row each, declared once. A row gives the name, the type, where the value lives
// (the controller, an axis, a task), how a task reaches it, the task's read and write numbers, the
// host's commands, the unit and which controller families predefine the name for programs.
//
// The host's command numbers of the values are spelled here and nowhere else: commands.h names
// them from these rows (HostRead, HostWrite). The compiler predefines its symbols from these rows,
// the controller's run-time keys its read and write functions by their names, the tasks take the
// values a run's end gives back from them, and the language reference prints their types, access
// and units. A new variable is a new row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zmu::wire::sysvar {

enum class Type : std::uint8_t { Integer, Double, Boolean, Axis };

// Where the value lives: one for the controller, one per axis, one per task (the axis argument
// names the task).
enum class Scope : std::uint8_t { Controller, Axis, Task };

// How a task reaches the value.
enum class Reach : std::uint8_t {
    Word,     // a word of the common parameters (gcncp): the numbers are its byte offset
    Number,   // the machine functions by number
    Indexed,  // the machine functions by number, with an index
};

// The controller families whose programs have the name predefined.
enum class Family : std::uint8_t {
    None,   // no program names it: task objects or the host reach it by number
    Every,  // every model
    Zmu7,   // the ZMU-7 family (model codes 1, 4, 16, 32)
    Zmu9,   // the ZMU-9 family (model codes 2, 8)
};

// A number that is not there: the access is not possible (a read-only variable's write).
inline constexpr std::int32_t kNone = 208;

struct Var {
    std::string_view name;
    Type type;
    Scope scope;
    Reach reach;
    std::int32_t read;           // the task's read number, or the word's offset
    std::int32_t write;          // the task's write number, or the word's offset; kNone: read only
    std::int32_t hostRead = 0;   // the host's command that reads it (0: none)
    std::int32_t hostWrite = 0;  // the host's command that writes it (0: none)
    std::string_view unit = "";  // "" when it has none
    Family family = Family::Every;
    std::int32_t readAlso = 0;  // a further number that reads the same value (0: none)
};

namespace detail {
using T = Type;
using S = Scope;
using R = Reach;
using F = Family;
// clang-format off
inline constexpr Var kVars[] = {
    // The controller's words of the common parameters, by offset.
    {"TRAC", T::Double, S::Controller, R::Word, 0, 0, 2604, 2603, "path unit/s²", F::Every},
    {"TRVL", T::Double, S::Controller, R::Word, 8, 8, 2606, 2605, "path unit/s", F::Every},
    {"TRTVL", T::Double, S::Controller, R::Word, 16, 16, 2608, 2607, "path unit/s", F::Every},
    {"PHI", T::Double, S::Controller, R::Word, 24, 24, 0, 0, "degree", F::Every},
    {"DTCA1", T::Double, S::Controller, R::Word, 32, 32, 0, 0, "path unit", F::Every},
    {"DTCA2", T::Double, S::Controller, R::Word, 40, 40, 0, 0, "path unit", F::Every},
    {"DTCA3", T::Double, S::Controller, R::Word, 48, 48, 0, 0, "path unit", F::Every},
    {"PN1", T::Double, S::Controller, R::Word, 56, 56, 0, 0, "", F::Every},
    {"PN2", T::Double, S::Controller, R::Word, 64, 64, 0, 0, "", F::Every},
    {"PN3", T::Double, S::Controller, R::Word, 72, 72, 0, 0, "", F::Every},
    {"TROVR", T::Double, S::Controller, R::Word, 264, 264, 82, 81, "factor", F::Every},
    {"LST", T::Double, S::Controller, R::Word, 272, 272, 0, 0, "TU", F::Every},
    {"LET", T::Double, S::Controller, R::Word, 280, 280, 0, 0, "TU", F::Every},
    {"PU", T::Integer, S::Controller, R::Word, 292, 292, 0, 0, "index", F::Every},
    {"TU", T::Integer, S::Controller, R::Word, 296, 296, 0, 0, "index", F::Every},
    {"NOA", T::Integer, S::Controller, R::Word, 308, kNone, 0, 0, "", F::Every},
    {"SSFP", T::Integer, S::Controller, R::Word, 312, 312, 0, 0, "code", F::Every},
    {"OSVERSION", T::Integer, S::Controller, R::Word, 316, kNone, 2044, 0, "", F::Every},
    {"MODEREG", T::Integer, S::Controller, R::Word, 320, 320, 2021, 2020, "bits", F::Every},
    {"AXSEL", T::Integer, S::Controller, R::Word, 324, kNone, 0, 0, "axis mask", F::Every},
    {"NFRAX", T::Integer, S::Controller, R::Word, 328, 328, 2039, 2040, "axis mask", F::Every},
    {"ERRORREG", T::Integer, S::Controller, R::Word, 332, 332, 2043, 2042, "bits", F::Every},
    {"splineblocksize", T::Integer, S::Controller, R::Word, 340, 340, 2071, 2070, "", F::Every},
    {"EXPANDSAMPLETIME", T::Integer, S::Controller, R::Word, 344, 344, 2072, 2073, "", F::Every},
    {"RADIUS", T::Double, S::Controller, R::Word, 352, 352, 0, 0, "path unit", F::Every},
    {"NUMPARAM", T::Integer, S::Controller, R::Word, 360, kNone, 0, 0, "", F::Every},
    {"BOARDTYPE", T::Integer, S::Controller, R::Word, 364, kNone, 0, 0, "", F::Every},
    {"TRJERK", T::Double, S::Controller, R::Word, 368, 368, 0, 0, "path unit/s³", F::Every},
    {"pir", T::Integer, S::Controller, R::Word, 372, kNone, 2065, 0, "", F::Every},
    {"dtv0", T::Double, S::Controller, R::Word, 376, kNone, 2066, 0, "path unit/s", F::Every},
    {"dtv1", T::Double, S::Controller, R::Word, 384, kNone, 0, 0, "path unit/s", F::Every},
    {"TROVRST", T::Double, S::Controller, R::Word, 392, 392, 2074, 2075, "s", F::Every},
    {"CUTVELCFG", T::Integer, S::Controller, R::Word, 400, 400, 0, 0, "", F::Every},
    {"IPOLMODE", T::Integer, S::Controller, R::Word, 404, 404, 0, 0, "bits", F::Every},
    {"SHORTPROFILE", T::Double, S::Controller, R::Word, 408, 408, 0, 2123, "path unit", F::Every},
    // Axis qualifiers of every model.
    {"an", T::Axis, S::Axis, R::Number, kNone, kNone, 0, 0, "", F::Every},
    {"rp", T::Double, S::Axis, R::Number, 182, 7, 12, 7, "axis unit", F::Every},
    {"aux", T::Double, S::Axis, R::Number, 230, 106, 105, 106, "", F::Every},
    {"dp", T::Double, S::Axis, R::Number, 183, 8, 13, 8, "axis unit", F::Every},
    {"dvoffset", T::Double, S::Axis, R::Number, 2089, 2087, 2088, 2087, "axis unit/s", F::Every},
    {"tp", T::Double, S::Axis, R::Number, 184, 128, 14, 128, "axis unit", F::Every},
    {"ptp", T::Double, S::Axis, R::Number, 2064, kNone, 2063, 0, "axis unit", F::Every},
    {"dv", T::Double, S::Axis, R::Number, 185, kNone, 15, 0, "axis unit/s", F::Every},
    {"rv", T::Double, S::Axis, R::Number, 2000, kNone, 2005, 0, "axis unit/s", F::Every},
    {"poserr", T::Double, S::Axis, R::Number, 2001, kNone, 2006, 0, "axis unit", F::Every},
    {"jac", T::Double, S::Axis, R::Number, 198, 2, 26, 2, "axis unit/s²", F::Every},
    {"jerkrel", T::Double, S::Axis, R::Number, 236, 116, 117, 116, "factor", F::Every},
    {"jerk", T::Double, S::Axis, R::Number, 237, 118, 119, 118, "axis unit/s³", F::Every},
    {"jvl", T::Double, S::Axis, R::Number, 199, 3, 27, 3, "axis unit/s", F::Every},
    {"jtvl", T::Double, S::Axis, R::Number, 200, 4, 28, 4, "axis unit/s", F::Every},
    {"hac", T::Double, S::Axis, R::Number, 201, 5, 29, 5, "axis unit/s²", F::Every},
    {"hvl", T::Double, S::Axis, R::Number, 202, 6, 30, 6, "axis unit/s", F::Every},
    {"jovr", T::Double, S::Axis, R::Number, 218, 79, 80, 79, "factor", F::Every},
    {"sll", T::Double, S::Axis, R::Number, 219, 87, 86, 87, "axis unit", F::Every},
    {"slr", T::Double, S::Axis, R::Number, 220, 89, 88, 89, "axis unit", F::Every},
    {"ipw", T::Double, S::Axis, R::Number, 221, 91, 90, 91, "axis unit", F::Every},
    {"mpe", T::Double, S::Axis, R::Number, 222, 93, 92, 93, "axis unit", F::Every},
    {"sdec", T::Double, S::Axis, R::Number, 223, 95, 94, 95, "axis unit/s²", F::Every},
    {"gf", T::Double, S::Axis, R::Number, 224, 97, 98, 97, "factor", F::Every},
    {"slsp", T::Double, S::Axis, R::Number, 2055, 2053, 2054, 2053, "", F::Every},
    {"lp", T::Double, S::Axis, R::Number, 225, 101, 100, 101, "axis unit", F::Every},
    {"mdvel", T::Double, S::Axis, R::Number, 2024, 2022, 2023, 2022, "axis unit/s", F::Every},
    {"vberror", T::Double, S::Axis, R::Number, 2122, 2120, 2121, 2120, "path unit", F::Every},
    {"gfaux", T::Double, S::Axis, R::Number, 2068, 2069, 2067, 2069, "factor", F::Every},
    {"dpoffset", T::Double, S::Axis, R::Number, 2032, 2030, 2031, 2030, "axis unit", F::Every},
    {"backlash", T::Double, S::Axis, R::Number, 2080, 2078, 0, 0, "axis unit", F::Every, 2079},
    {"effradius", T::Double, S::Axis, R::Number, 2036, 2038, 2037, 2038, "path unit", F::Every},
    {"maxvel", T::Double, S::Axis, R::Number, 2029, 2025, 2026, 2025, "axis unit/s", F::Every},
    {"maxacc", T::Double, S::Axis, R::Number, 2035, 2033, 2034, 2033, "axis unit/s²", F::Every},
    {"pprev", T::Double, S::Axis, R::Number, 2041, kNone, 0, 0, "", F::Every},
    {"zerooffset", T::Double, S::Axis, R::Number, 2050, 2051, 2049, 2009, "axis unit", F::Every},
    {"ain0", T::Integer, S::Axis, R::Number, 226, kNone, 0, 0, "", F::Every},
    {"ain1", T::Integer, S::Axis, R::Number, 227, kNone, 0, 0, "", F::Every},
    {"ain2", T::Integer, S::Axis, R::Number, 228, kNone, 0, 0, "", F::Every},
    {"ain3", T::Integer, S::Axis, R::Number, 229, kNone, 0, 0, "", F::Every},
    {"gcr", T::Integer, S::Axis, R::Number, 2002, 2008, 2007, 2008, "", F::Every},
    {"specfunc", T::Integer, S::Axis, R::Number, 2003, 2016, 2015, 2016, "", F::Every},
    {"cflags", T::Integer, S::Axis, R::Number, 2047, 2046, 2045, 2046, "bits", F::Every},
    {"mcis", T::Integer, S::Axis, R::Number, 2025, kNone, 2024, 0, "", F::Every},
    {"kp", T::Double, S::Axis, R::Number, 170, 176, 0, 0, "", F::Every},
    {"ki", T::Double, S::Axis, R::Number, 171, 177, 0, 0, "", F::Every},
    {"kd", T::Double, S::Axis, R::Number, 172, 178, 0, 0, "", F::Every},
    {"kpl", T::Double, S::Axis, R::Number, 173, 179, 0, 0, "", F::Every},
    {"kfca", T::Double, S::Axis, R::Number, 174, 180, 0, 0, "", F::Every},
    {"kfcv", T::Double, S::Axis, R::Number, 175, 181, 0, 0, "", F::Every},
    {"cv", T::Double, S::Axis, R::Number, 249, 247, 0, 0, "", F::Every},
    {"mcp", T::Integer, S::Axis, R::Number, 197, 69, 68, 69, "output units", F::Every},
    {"axst", T::Integer, S::Axis, R::Number, 186, kNone, 24, 0, "bits", F::Every},
    {"axstb", T::Boolean, S::Axis, R::Number, 187, kNone, 25, 0, "", F::Every},
    {"lsm", T::Integer, S::Axis, R::Number, 189, kNone, 23, 0, "byte", F::Every},
    {"sf", T::Integer, S::Axis, R::Number, 249, 247, 0, 0, "", F::Every, 248},
    {"digo", T::Integer, S::Axis, R::Number, 195, 10, 21, 10, "", F::Every},
    {"digob", T::Boolean, S::Axis, R::Number, 196, 11, 22, 11, "", F::Every},
    // Indexed axis qualifiers (`A1.varint[i]`) and system variables (`SysVarInt[i]`).
    {"varint", T::Integer, S::Axis, R::Indexed, 3006, 3007, 0, 0, "", F::Every},
    {"vardbl", T::Double, S::Axis, R::Indexed, 3008, 3009, 0, 0, "", F::Every},
    {"SysVarInt", T::Integer, S::Controller, R::Indexed, 3010, 3011, 0, 0, "", F::Every},
    {"SysVarDbl", T::Double, S::Controller, R::Indexed, 3012, 3013, 0, 0, "", F::Every},
    // The board's lights and the interrupt line to the host.
    {"LEDRD", T::Boolean, S::Controller, R::Number, 203, 70, 0, 0, "", F::Every},
    {"LEDYL", T::Boolean, S::Controller, R::Number, 204, 71, 0, 0, "", F::Every},
    {"LEDGN", T::Boolean, S::Controller, R::Number, 205, 72, 0, 0, "", F::Every},
    {"IRQPC", T::Boolean, S::Controller, R::Number, 206, 143, 0, 143, "", F::Every},
    // Axis qualifiers of the ZMU-7 family, then their names in the ZMU-9 family.
    {"digi", T::Integer, S::Axis, R::Number, 190, 108, 16, 108, "", F::Zmu7},
    {"digib", T::Boolean, S::Axis, R::Number, 191, kNone, 17, 0, "", F::Zmu7},
    {"ifs", T::Integer, S::Axis, R::Number, 192, 107, 18, 107, "", F::Zmu7},
    {"ifsb", T::Boolean, S::Axis, R::Number, 193, kNone, 19, 0, "", F::Zmu7},
    {"epc", T::Integer, S::Axis, R::Number, 194, kNone, 20, 0, "", F::Zmu7},
    {"lpndx", T::Double, S::Axis, R::Number, 231, 110, 109, 110, "axis unit", F::Zmu7},
    {"asmi", T::Integer, S::Axis, R::Number, 190, 108, 0, 0, "", F::Zmu9},
    {"asmib", T::Boolean, S::Axis, R::Number, 191, kNone, 0, 0, "", F::Zmu9},
    {"asms", T::Integer, S::Axis, R::Number, 192, 107, 0, 0, "", F::Zmu9},
    {"asmsb", T::Boolean, S::Axis, R::Number, 193, kNone, 0, 0, "", F::Zmu9},
    {"asmepc", T::Integer, S::Axis, R::Number, 194, kNone, 0, 0, "", F::Zmu9},
    {"asmo", T::Integer, S::Axis, R::Number, 195, 10, 0, 0, "", F::Zmu9},
    {"asmob", T::Boolean, S::Axis, R::Number, 196, 11, 0, 0, "", F::Zmu9},
    {"lpndx", T::Double, S::Axis, R::Number, 231, kNone, 0, 0, "", F::Zmu9},
    // Numbers that task objects and the host reach and no program names.
    {"segvel", T::Double, S::Axis, R::Number, 2011, kNone, 0, 0, "", F::None},
    {"filtpos", T::Double, S::Axis, R::Number, 2076, kNone, 0, 0, "", F::None},
    {"homeoffset", T::Double, S::Axis, R::Number, 2081, kNone, 0, 0, "", F::None},
    {"stoppos", T::Double, S::Axis, R::Number, 2083, kNone, 0, 0, "", F::None},
    {"rpcompoffset", T::Double, S::Axis, R::Number, 2091, 2092, 0, 0, "", F::None},
    {"initpos", T::Double, S::Axis, R::Number, 2096, 2095, 0, 0, "", F::None, 2097},
    {"dphist", T::Double, S::Axis, R::Number, 3000, kNone, 0, 0, "", F::None},
    {"dpdelay", T::Double, S::Axis, R::Number, 3016, kNone, 0, 0, "", F::None},
    {"mcpmax", T::Double, S::Axis, R::Number, 2093, 2093, 0, 0, "", F::None},
    {"mcpmin", T::Double, S::Axis, R::Number, 2094, 2094, 0, 0, "", F::None},
    {"mcppositive", T::Double, S::Axis, R::Number, 2099, 2098, 0, 0, "", F::None},
    {"mcpnegative", T::Double, S::Axis, R::Number, 2602, 2601, 0, 0, "", F::None},
    {"stallout", T::Double, S::Axis, R::Number, 2610, 2609, 0, 0, "", F::None},
    {"stalltime", T::Double, S::Axis, R::Number, 2612, 2611, 0, 0, "", F::None},
    {"stallmove", T::Double, S::Axis, R::Number, 2614, 2613, 0, 0, "", F::None},
    {"asmecs", T::Integer, S::Axis, R::Number, 207, kNone, 141, 0, "", F::None},
    {"ctrlrflag2", T::Boolean, S::Axis, R::Number, 3002, 3001, 0, 0, "", F::None},
    {"mcpdirect", T::Boolean, S::Axis, R::Number, 3018, kNone, 0, 0, "", F::None},
    {"taskoption", T::Boolean, S::Task, R::Number, 3014, 3015, 0, 0, "", F::None},
};
// clang-format on
}  // namespace detail

inline constexpr std::span<const Var> kVars{detail::kVars};

// The first row of that name (a name two families spell alike has a row per family: the first
// carries the host's commands and the unit). Looked up while compiling: an unknown name is an
// error of the build.
consteval const Var& Named(std::string_view name) {
    for (const Var& v : detail::kVars)
        if (v.name == name) return v;
    throw "no system variable of that name";
}

// The first row of that name, or null.
constexpr const Var* Find(std::string_view name) {
    for (const Var& v : detail::kVars)
        if (v.name == name) return &v;
    return nullptr;
}

// The host's command that reads or writes the variable of that name (commands.h names them).
consteval std::int32_t HostRead(std::string_view name) {
    return Named(name).hostRead;
}
consteval std::int32_t HostWrite(std::string_view name) {
    return Named(name).hostWrite;
}

// The numbers by which the host and the machine functions read or write a variable: the host's
// command, the task's number (not a word's offset) and the further read number; 0 fills the rest.
using Numbers = std::array<std::int32_t, 3>;

constexpr Numbers ReadNumbers(const Var& v) {
    Numbers n{};
    std::size_t k = 0;
    for (std::int32_t x : {v.hostRead, v.reach == Reach::Word ? 0 : v.read, v.readAlso})
        if (x != 0 && x != kNone && (k == 0 || n[0] != x)) n[k++] = x;
    return n;
}

constexpr Numbers WriteNumbers(const Var& v) {
    Numbers n{};
    std::size_t k = 0;
    for (std::int32_t x : {v.hostWrite, v.reach == Reach::Word ? 0 : v.write})
        if (x != 0 && x != kNone && (k == 0 || n[0] != x)) n[k++] = x;
    return n;
}

}  // namespace zmu::wire::sysvar
