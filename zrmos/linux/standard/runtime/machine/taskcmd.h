// Host commands of the program tasks: start, stop, continue and single step (57 to 60), the
// task status (61), the current source line (139), the file header of the loaded program (138),
// the task text and its flags (2058, 2059) and the common buffer (62, 63, 2097).
//
// The task number comes from the host: one outside 0 to 3 is refused with a log line (the
// control and status commands answer -1; the common-buffer commands answer their status word
// with bit 0 set, as the host library expects). Byte counts are checked against the task's buffer
// and against the room in the command and reply data.
#pragma once

#include <cstdint>

namespace zmu::runtime {

// Task status reply of command 61 (`cncts`): five int32.
struct TaskStatusReply {
    std::int32_t tskerr;
    std::int32_t tskerrline;
    std::int32_t tskstackfree;
    std::int32_t tskstate;  // bit 0 inverted: 1 running
    std::int32_t tskline;
};
static_assert(sizeof(TaskStatusReply) == 20);

// Status bits of the common-buffer commands.
enum : std::int32_t {
    kCbufBadTask = 0x1,
    kCbufTooLarge = 0x2,
};

// Bytes of the task file header that command 138 returns.
inline constexpr std::int32_t kTaskFileHeaderBytes = 588;

// Runs `command` when it is one of the task commands; false otherwise.
bool TaskCommand(std::int32_t command);

// The task information word (`tskinfo`) of task 0 to 3, or null for any other number or before
// the task records exist.
std::int32_t* TaskInfoWord(std::int32_t task);

}  // namespace zmu::runtime
