// The move mode record of the path moves, shared by the dispatcher (which resets it at every
// command), the motion commands and the task interpreter's bindings.
#pragma once

#include <cstddef>
#include <cstdint>

// The global move mode record: filled by the move commands and the task interpreter, read by
// every path move; the dispatcher resets it at the start of each command (`pathvel` stays).
struct MoveModeRecord {
    std::int32_t flags;
    std::int32_t line;
    std::int32_t task;
    std::int32_t pcapindex;
    double pathvel;
    std::int32_t cutvelsrc1;  // radius-source axes of a cut-velocity move, -1 none
    std::int32_t cutvelsrc2;
};
static_assert(sizeof(MoveModeRecord) == 32);
static_assert(offsetof(MoveModeRecord, flags) == 0);
static_assert(offsetof(MoveModeRecord, line) == 4);
static_assert(offsetof(MoveModeRecord, task) == 8);
static_assert(offsetof(MoveModeRecord, pcapindex) == 12);
static_assert(offsetof(MoveModeRecord, pathvel) == 16);
static_assert(offsetof(MoveModeRecord, cutvelsrc1) == 24);
static_assert(offsetof(MoveModeRecord, cutvelsrc2) == 28);
extern MoveModeRecord Mode;
