// The move mode record of a path move: what the caller tells the path interpolation about the
// move (its mode bits, program line, task, sequence number, the cut-velocity source axes) and
// what the move hands back (the mode bits it added and its scaled path velocity).
//
// One record for every caller: the host dispatcher keeps one for the command in work, the task
// interpreter one per task (its element source record, rebuilt before every instruction). The
// layout is fixed at eight words, the path velocity in words 4 and 5, as both callers have always
// kept it; the asserts hold it there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::motion {

struct Mode {
    std::int32_t flags = 0;        // kMode... bits (path.h)
    std::int32_t line = 0;         // program line of a task move
    std::int32_t task = 0;         // task number; -1 for the chained host commands
    std::int32_t pcapindex = 0;    // sequence number of a host segment
    double pathvel = 0.0;          // written by the move: the scaled path velocity
    std::int32_t cutvelsrc1 = -1;  // radius-source axes of a cut-velocity move (-1: none)
    std::int32_t cutvelsrc2 = -1;
};
static_assert(sizeof(Mode) == 32);
static_assert(offsetof(Mode, flags) == 0);
static_assert(offsetof(Mode, line) == 4);
static_assert(offsetof(Mode, task) == 8);
static_assert(offsetof(Mode, pcapindex) == 12);
static_assert(offsetof(Mode, pathvel) == 16);
static_assert(offsetof(Mode, cutvelsrc1) == 24);
static_assert(offsetof(Mode, cutvelsrc2) == 28);

}  // namespace zmu::motion
