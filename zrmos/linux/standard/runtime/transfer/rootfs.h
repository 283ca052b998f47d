// The controller's root file system as the board-software update sees it: a sandbox folder of the
// board (`root_dir` of the board exports, the card's state directory's "root"). The update's
// command lines (zmu/wire/boardupdate.h) are built-in actions that work only inside it:
//   remount rw / ro   the sandbox takes changes only between the two (read-only at module start);
//   tar -xzf          the module archive of the controller's /tmp, checked member by member with
//                     the archive checker the host uses (zmu/archive), unpacked into lib/modules;
//   depmod -a         the release's folder gets its modules.dep, one "kernel/x.ko:" line a module;
//   rm -f, cp -f      the SDO file etc/sdos.conf, copied from the controller's /tmp.
// Every step opens its folders without following links.
#pragma once

#include <string_view>

namespace zmu::runtime {

// Runs `line` (words joined by single blanks) when it is one of the update's lines: 0 when done,
// a negative error number after a message; 1 when the line is none of them.
int RunRootFsCommand(std::string_view line);

// The sandbox is read-only again (module start and stop).
void RootFsReset();

}  // namespace zmu::runtime
