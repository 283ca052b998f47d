// Inside the task interpreter: the motion instructions built so far (value lists, jogs, spooler
// start and stops, the rapid move of DIN programs), for the rows of the dispatch table.
#pragma once

#include <span>

#include "ncarea.h"

namespace zmu::tasks::motion {

// The motion function an instruction calls.
enum class Fn : std::uint8_t { Jr, Ja, Jhi, Jhl, Jhr, Ssms, Js, AccStop };
// When it waits for the end of the listed profiles afterwards.
enum class Wait : std::uint8_t { No, Always, WhenZero };

// One motion instruction: its function, whether it consumes values of the value list, its wait.
struct Row {
    std::uint16_t code;
    Fn fn;
    bool values;
    Wait wait;
};
std::span<const Row> Rows();

void ValueDouble(NcTask& t, const NcOperands& o);   // 37
void ValueInteger(NcTask& t, const NcOperands& o);  // 38
// Every instruction of Rows().
void Execute(NcTask& t, const NcOperands& o);
// 10016: 71 when bit 30 of the interpolation mode word is set, else 70; the mode check when
// bit 17 of the path flag word is set.
void Rapid(NcTask& t, const NcOperands& o);

}  // namespace zmu::tasks::motion
