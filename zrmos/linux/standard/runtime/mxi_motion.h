// The host commands of the motion, spooler and recording family: moves 41 to 52, 111, 2001,
// 2002, 2012 to 2014, jogs 36 to 40 and 103, 2056, 102, the spooler commands 53 to 55, 96, 99,
// 112, 113, 120 to 122, 246, 2003, the recording read-back 133, 134, 2048 and 135. The
// dispatcher has already selected the sections; the handler reads its parameters with the link
// primitives (mxi.h), writes its replies and its result word, and leaves the command word to the
// dispatcher.
//
// Served: the jogs 36 to 40 and 103 and the acceleration stop 2056 (over the jog functions of the
// axis controllers). The moves, the spooler and recording commands are filled by the dispatcher's
// handlers over the path, spooler and recording functions as those are built; until then each is
// answered as an unknown number.
#pragma once

#include <cstdint>

// True when the command was served; false hands it back to the dispatcher's unknown path.
bool MxiMotionCommand(std::int32_t command);
