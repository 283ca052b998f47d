// The host commands of the motion, spooler and recording family: the path moves 41 to 52, 111,
// 2001, 2002, 2012 to 2014 and 2003, the jogs 36 to 40 and 103, 2056, the move stop 102, the
// spooler commands 53 to 55, 96, 99, 112, 120 to 122 and 246, and the open-loop step 135. The
// dispatcher has already selected the sections; a handler reads its parameters with the link
// primitives (mxi.h), checks every axis number, list count and length where it enters, and
// writes its replies and its result word; the dispatcher clears the command word.
//
// A command that fails a check changes nothing and answers -1 with a log line. The handlers
// call the axis controllers directly (zmu/motion/jog.h, path.h, contour.h, spline.h,
// spooler.h, ctrlr.h); the path moves hand the mailbox's move mode record `Mode` to the path
// interpolation, which writes its mode bits and scaled path velocity back into it.
#pragma once

#include <cstdint>

#include "zmu/motion/movemode.h"

namespace zmu::runtime {

// The move mode record of the host's path moves: the dispatcher resets it at the start of each
// command (`pathvel` stays), the path move commands fill it from their axis list and mode bits,
// and the move writes into it.
extern zmu::motion::Mode HostMoveMode;

// True when the command was served (or refused); false hands it back to the dispatcher's
// unknown path.
bool MxiMotionCommand(std::int32_t command);

// A spooler function on a list of axes (host command 112 and the block command's sub-code 1),
// the end of a chained sequence (2001) among them.
void MxiSpoolerFunction(std::int32_t n, const std::int32_t* axes, std::int32_t subcode,
                        double value, std::int32_t pcapindex);

}  // namespace zmu::runtime
