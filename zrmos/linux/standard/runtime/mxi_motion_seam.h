// Seam: the host commands of the motion, spooler and recording family whose handlers come with
// the path interpolation, the jogs, the spoolers and the position recording (moves 41 to 52,
// 111, 2001, 2002, 2012 to 2014, jogs 36 to 40 and 103, 2056, 102, the spooler commands 53 to
// 55, 96, 99, 112, 120 to 122, 246, 2003, the recording read-back 133, 134, 2048 and 135). The
// dispatcher has already selected the sections; the handler reads its parameters with the link
// primitives (mxi.h), writes its replies and its result word, and leaves the command word to
// the dispatcher.
//
// Until those handlers replace this file no command is served: the dispatcher answers every one
// of them as an unknown number.
#pragma once

#include <cstdint>

// True when the command was served; false hands it back to the dispatcher's unknown path.
bool MxiMotionCommand(std::int32_t command);
