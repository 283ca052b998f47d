// The axis values of the system data (AXISCOM) that the axis controller takes with the axis
// command of the number that writes them: the jog and home accelerations and velocities, the
// software limits, the in-position window, the maximum position error, the stop deceleration and
// the gear factor. One row each, named as the system-variable table names the variable
// (zmu/wire/sysvars.h), which gives its numbers: the host's commands and the task's numbers reach
// the same row. The run-time's system-variable functions and the program tasks read and write
// them here, in the host's unit.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysvars.h"

namespace zmu::motion {

struct AxisValue {
    wire::sysvar::Numbers reads;   // the numbers that read the value
    wire::sysvar::Numbers writes;  // the numbers that write it
    std::int32_t command;          // the axis command that takes a written value
    wire::unitval wire::AXISCOM::*field;
    // How a written value is stored; null: into the field.
    void (*store)(wire::GdC& g, wire::AXISCOM& a, double v) = nullptr;
};

namespace detail {
consteval AxisValue Value(std::string_view name, wire::unitval wire::AXISCOM::*field,
                          void (*store)(wire::GdC&, wire::AXISCOM&, double) = nullptr) {
    const wire::sysvar::Var& v = wire::sysvar::Named(name);
    return {wire::sysvar::ReadNumbers(v), wire::sysvar::WriteNumbers(v), v.write, field, store};
}
// A jog acceleration: its magnitude is the jog deceleration too; a negative one sets only that.
void StoreJogAcceleration(wire::GdC& g, wire::AXISCOM& a, double v);
}  // namespace detail

// clang-format off
inline constexpr AxisValue kAxisValues[] = {
    detail::Value("jac", &wire::AXISCOM::jac, detail::StoreJogAcceleration),
    detail::Value("jvl", &wire::AXISCOM::jvl),
    detail::Value("jtvl", &wire::AXISCOM::jtvl),
    detail::Value("hac", &wire::AXISCOM::hac),
    detail::Value("hvl", &wire::AXISCOM::hvl),
    detail::Value("sll", &wire::AXISCOM::sll),
    detail::Value("slr", &wire::AXISCOM::slr),
    detail::Value("ipw", &wire::AXISCOM::ipw),
    detail::Value("mpe", &wire::AXISCOM::mpe),
    detail::Value("sdec", &wire::AXISCOM::sdec),
    detail::Value("gf", &wire::AXISCOM::gf),
};
// clang-format on

// The index of the row a number reads (`write` false) or writes; -1 when none does. An index, not
// an address: the address of an inline table is no constant where the build may interpose it.
constexpr int AxisValueIndex(std::int32_t number, bool write) {
    for (int i = 0; i < static_cast<int>(std::size(kAxisValues)); ++i)
        for (std::int32_t n : write ? kAxisValues[i].writes : kAxisValues[i].reads)
            if (n == number && n != 0) return i;
    return -1;
}
// The row a number reads (`write` false) or writes; null when none does.
inline const AxisValue* FindAxisValue(std::int32_t number, bool write) {
    const int i = AxisValueIndex(number, write);
    return i < 0 ? nullptr : &kAxisValues[i];
}

// The value of the axis that `number` reads; false when no row reads that number or the axis
// records are not bound (the caller's own functions then answer).
bool ReadAxisValue(std::int32_t number, std::int32_t axis, double& value);

// Stores the value that `number` writes and gives its row: the caller then lets the axis
// controller take it with the row's axis command (CTRLRCmd_as). Null, and nothing stored, when no
// row writes that number, the value is not a finite number or the axis records are not bound (the
// caller's own functions then answer, and refuse what no variable keeps).
const AxisValue* StoreAxisValue(std::int32_t number, std::int32_t axis, double value);

}  // namespace zmu::motion
