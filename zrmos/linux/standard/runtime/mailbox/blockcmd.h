// The block command (113, host `wrBlk` and `rdAin`): a block of u16 total length (its 4-byte
// head included), u16 sub-code and the sub-code's data at the start of the command data.
//
// Sub-code 3 answers the analog input of an axis: int32 axis, int32 channel (alignment 2 each);
// the reply is the channel's value in the axis's `ain` words, the result word 113. Sub-code 1
// carries a spooler special function of one axis; until the spoolers' special functions are
// served here it is refused with a log line. Any other sub-code does nothing and writes no
// result word.
#pragma once

namespace zmu::runtime {

// Runs command 113 whose sections the dispatcher has selected.
void SFwrblk();

}  // namespace zmu::runtime
