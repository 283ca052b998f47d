// Seam: the four program tasks as the run-time uses them (task records with their code memories
// and common buffers, task control, one instruction step).
//
// The task-interpreter issue replaces this file with the real task records `GdNcs` and the
// interpreter. Until then the records hold the state word, the error words and the memories;
// task control changes the state word as specified, and a step of a runnable task stops it,
// because there is no interpreter to execute its code.
#pragma once

#include <cstdint>

inline constexpr int kTasks = 4;
inline constexpr std::int32_t kDefaultTaskCodeSize = 100000;
inline constexpr std::int32_t kDefaultCommonBufferSize = 1000;

// Task state words: 0 runnable, 1 stopped, 2 waiting for the end of spooled motion.
enum : std::int32_t { kTaskRunnable = 0, kTaskStopped = 1, kTaskWaitMotion = 2 };

// Allocates and initialises the four task records; 0, or -1 after an allocation failure
// (logged, ZRMOSTerminate(1) has run).
int NCInit();
void NCFreeMemory();
std::int32_t NCCommand(std::int32_t code, std::int32_t task);
void NCResetAllTasks();
void CNCTskInit(std::int32_t task);
// Executes one instruction of `task`.
void NextNcOpcode(std::int32_t task);

// The task's state word (tasks 0 to 3).
std::int32_t& NCTaskState(int task);
// The task's code memory and its size in bytes (null before NCInit).
std::uint8_t* NCTaskCode(int task, std::int32_t* size);
// The current, previous and pre-previous source lines of the task.
void NCTaskLines(int task, std::int32_t lines[3]);
// The task being stepped, or -1.
int NCActiveTask();
