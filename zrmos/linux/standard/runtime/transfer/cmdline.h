// The command-line runner of host command 3021.
//
// The host sends a shell command line; the run-time never starts a shell and never runs text of
// the host. It splits the line into at most 10 words (each at most 87 characters), restores the
// blank of the two one-word command forms the host library sends ("/bin/dmesg-c" becomes
// "/bin/dmesg -c", "/opt/etherlab/bin/ethercat_diag-v" becomes
// "/opt/etherlab/bin/ethercat diag -v"), and then runs only what matches its table of built-in
// actions: a shell of the table started with "-c" and one of the table's commands with its output
// sent to a file of the controller's file folder ("/tmp/<name>" with a name of the file-name
// rule). The actions are emulated inside the board program: the kernel log (and its clearing),
// and the EtherCAT master's diagnosis. The board-software update's lines run in the sandbox of
// rootfs.h. Anything else is refused with a message.
#pragma once

#include <cstddef>

#include "zmu/wire/filename.h"

namespace zmu::runtime {

inline constexpr int kCmdLineMaxWords = 10;
inline constexpr std::size_t kCmdLineWordSize = zmu::wire::kCommandLineWordMax + 1;
inline constexpr std::size_t kCmdLineRewriteMax = 127;

// Runs the command line `text`: 0 once the action has written its file; -1 for no word, more than
// ten, a word too long, a rewritten word too long (with the messages "Error in rdDmesg: Filename
// to large!" and "Error in rdECdiag: Filename to large!") or a line that is not on the
// allow-list; a negative error number when the output file cannot be written.
int linux_cmd_line(const char* text);

}  // namespace zmu::runtime
