// Host commands 3019 to 3024: files of the controller's file folder and the command-line runner
// (kfiles.h, cmdline.h).
//
//   3019 wrFilename        the name (NUL-terminated)                      echo
//   3023 ecFileToRead      the name; opens it for reading                 i size, echo
//   3024 ReqSendFileBlock  i n                                            i r, r bytes, echo
//   3020 wrFile, first     i total size S, then the first block           i 0, echo
//   3022 wrFile, further   i n, then the block                            i 0, echo
//   3021 wrCmdLine         the command line (NUL-terminated)              echo, or the runner's
//                                                                         negative result
//
// Every failure answers -1 (and logs why): a name outside the rule or without its terminator in
// the command data, a file that cannot be opened, read or written, a block that does not lie in
// the command data, and a block request or block without an open file. A 3024 reply never
// exceeds the reply area of the path: each block carries at most the bytes that fit behind its
// length word (10240 on the mailbox), and the file is closed after the first block shorter than
// what was asked for and fit, so the host fetches until such a block arrives. Blocks carry at
// most 102368 bytes.
#pragma once

#include <cstdint>

namespace zmu::runtime {

// Runs `command` when it is one of 3019 to 3024; false otherwise.
bool MxiFileCommand(std::int32_t command);

// Closes an open file and clears the transfer state (module start and stop).
void MxiFileCommandsReset();

// Bytes of a file block (3020, 3022, and the most a 3024 asks for).
inline constexpr std::int32_t kFileBlockMax = 102368;

}  // namespace zmu::runtime
