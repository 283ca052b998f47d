// Inside the task interpreter: the axis and motion instructions (value lists, jogs, path moves,
// spooler control, set positions, recordings, the mode-selected forms of DIN programs), for the
// rows of the dispatch table.
#pragma once

#include "ncarea.h"

namespace zmu::tasks::moves {

void ValueDouble(NcTask& t, const NcOperands& o);   // 37
void ValueInteger(NcTask& t, const NcOperands& o);  // 38
// Every axis and motion instruction with a row of its own (kRows of interp_motion.cpp).
void Execute(NcTask& t, const NcOperands& o);
// The mode-selected forms 10016 to 10020 and 10026: the instruction the interpolation mode word
// selects, with the mode check and the passive extension the form adds.
void Selected(NcTask& t, const NcOperands& o);

}  // namespace zmu::tasks::moves
