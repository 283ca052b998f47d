// The host's 240-byte axis record, packed to 4 bytes.
//
// Host programs keep an array of 26 of them (stride 240, indexed by axis number); a one-axis
// command sends `an` and reads or writes one field, and host command 85 fills a whole record.
// The doubles lie on 4-byte boundaries. Read and write a member by value (`double v = rec.kp;`):
// the compiler then accesses it correctly. Never bind a pointer or a reference to one (a
// `const double&` parameter does), since that is a misaligned double. In a buffer of records use
// load/store (memcpy) with the offsets below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire {

#pragma pack(push, 4)
struct AxisRecord {
    std::int32_t an;          // 0: axis number
    double kp;                // 4
    double ki;                // 12
    double kd;                // 20
    double kpl;               // 28
    double kfca;              // 36
    double kfcv;              // 44
    double jac;               // 52
    double jvl;               // 60
    double jtvl;              // 68
    double jovr;              // 76
    double hac;               // 84
    double hvl;               // 92
    double rp;                // 100
    double dp;                // 108
    double tp;                // 116
    double dv;                // 124
    double lp;                // 132
    double aux;               // 140
    double sll;               // 148
    double slr;               // 156
    double ipw;               // 164
    double mpe;               // 172
    double sdec;              // 180
    double gf;                // 188
    std::int32_t mcp;         // 196
    std::int32_t axst;        // 200
    std::int32_t lsm;         // 204
    std::int32_t epc;         // 208
    std::int32_t digi;        // 212
    std::int32_t digo;        // 216
    std::int32_t ifs;         // 220
    std::int32_t scratch[4];  // 224: gettimers fills the first three, rdasmecs the fourth
};
#pragma pack(pop)

inline constexpr std::size_t kAxisRecordSize = 240;

static_assert(sizeof(AxisRecord) == kAxisRecordSize);
static_assert(alignof(AxisRecord) == 4);
static_assert(std::is_standard_layout_v<AxisRecord>);
static_assert(offsetof(AxisRecord, an) == 0);
static_assert(offsetof(AxisRecord, kp) == 4);
static_assert(offsetof(AxisRecord, ki) == 12);
static_assert(offsetof(AxisRecord, kd) == 20);
static_assert(offsetof(AxisRecord, kpl) == 28);
static_assert(offsetof(AxisRecord, kfca) == 36);
static_assert(offsetof(AxisRecord, kfcv) == 44);
static_assert(offsetof(AxisRecord, jac) == 52);
static_assert(offsetof(AxisRecord, jvl) == 60);
static_assert(offsetof(AxisRecord, jtvl) == 68);
static_assert(offsetof(AxisRecord, jovr) == 76);
static_assert(offsetof(AxisRecord, hac) == 84);
static_assert(offsetof(AxisRecord, hvl) == 92);
static_assert(offsetof(AxisRecord, rp) == 100);
static_assert(offsetof(AxisRecord, dp) == 108);
static_assert(offsetof(AxisRecord, tp) == 116);
static_assert(offsetof(AxisRecord, dv) == 124);
static_assert(offsetof(AxisRecord, lp) == 132);
static_assert(offsetof(AxisRecord, aux) == 140);
static_assert(offsetof(AxisRecord, sll) == 148);
static_assert(offsetof(AxisRecord, slr) == 156);
static_assert(offsetof(AxisRecord, ipw) == 164);
static_assert(offsetof(AxisRecord, mpe) == 172);
static_assert(offsetof(AxisRecord, sdec) == 180);
static_assert(offsetof(AxisRecord, gf) == 188);
static_assert(offsetof(AxisRecord, mcp) == 196);
static_assert(offsetof(AxisRecord, axst) == 200);
static_assert(offsetof(AxisRecord, lsm) == 204);
static_assert(offsetof(AxisRecord, epc) == 208);
static_assert(offsetof(AxisRecord, digi) == 212);
static_assert(offsetof(AxisRecord, digo) == 216);
static_assert(offsetof(AxisRecord, ifs) == 220);
static_assert(offsetof(AxisRecord, scratch) == 224);

}  // namespace zmu::wire
