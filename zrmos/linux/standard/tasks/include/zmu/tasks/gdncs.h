// The task record `GdNcs`: one 10336-byte record per program task, four of them side by side in
// the board window.
//
// Every pointer-like field holds a window offset (`Ref32`), as in every shared record: the
// instruction pointer, the stack, frame, global and value-list pointers, the code memory, the
// common buffer, the event vector and the text write pointer. The host reaches the record only
// through its status commands, but because it lies in the window the interpreter treats every
// one of these words as untrusted: it checks them against the task's own areas (which it keeps
// outside the window, see nc.h) before it uses them.
//
// The value lists hold doubles on 4-byte boundaries; they are raw bytes, read and written with
// zmu::wire::load / store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zmu/wire/ref32.h"

namespace zmu::tasks {

inline constexpr int kNcTasks = 4;
inline constexpr int kNcEvents = 8;
inline constexpr int kNcEventLevels = 10;  // per-level areas; at most 8 handlers nest
inline constexpr int kNcLoopsMax = 13;     // counted loops nested at most
inline constexpr std::int32_t kNcStackSize = 4000;
inline constexpr int kNcValuesPerLevel = 52;
inline constexpr int kNcWaitTrampolineWords = 29;  // opcode word, axis list (1 + 26), return
inline constexpr int kNcTimerTrampolineWords = 3;  // opcode word, duration, return
inline constexpr std::int32_t kNcTextSize = 512;
inline constexpr std::int32_t kNcAxisMapWords = 26;

// Byte offsets of a task code file (= of the task's code memory).
inline constexpr std::uint32_t kNcEventVectorOffset = 1024;
inline constexpr std::uint32_t kNcCodeOffset = 1536;

// State word (`tskstate`): 0 runnable, 1 stopped, 2 stopped with the instruction pointer kept
// (after a single step or task command 2052); bit 3 marks a wait until the next task-timer tick.
enum : std::int32_t {
    kNcRunning = 0,
    kNcStopped = 1,
    kNcStepped = 2,
    kNcWaitTick = 0x8,
};

// Task error codes (`tskerr`). Every code but kNcErrCommand also stores the current line as the
// error line and stops the task.
enum : std::int32_t {
    kNcErrOperation = 1,        // arithmetic not defined for the operand type
    kNcErrType = 2,             // return value above 8 bytes; arithmetic on another value type
    kNcErrInstruction = 4,      // undefined instruction or unusable operand
    kNcErrStackOverflow = 8,    // free stack below MinCncStackFree
    kNcErrStackUnderflow = 16,  // free stack above 4000
    kNcErrEvent = 32,           // event number not below 8
    kNcErrCommand = 64,         // unknown task command (only the error word is set)
    kNcErrPointer = 128,        // instruction pointer outside the task's code
    kNcErrObject = 512,
    kNcErrIndex = 1024,  // CI/CD index above 999, indexed variable index out of range
    kNcErrCommonBuffer = 2048,
    kNcErrCutVelocity = 8192,
    kNcErrIpolMode = 16384,
    kNcErrDivision = 32768,  // integer division or modulo by zero
    kNcErrSplineStart = 65536,
    kNcErrLoop = 131072,  // loop nesting deeper than 13, loop end without a loop
};

// Last value type: the type of the value most recently pushed.
enum : std::int32_t {
    kNcTypeNone = 1,
    kNcTypeInteger = 2,  // also booleans
    kNcTypeFloat = 3,
    kNcTypeDouble = 4,
    kNcTypeHandle = 12,  // the next object write takes the last handle
    kNcTypeInt64 = 13,
};

// Low bits of `tskinfo`, the task text flags.
enum : std::int32_t {
    kNcInfoTextPresent = 0x1,
    kNcInfoLineComplete = 0x2,
    kNcInfoTextOverrun = 0x4,
    kNcInfoTaskOption = 0x8,  // set through a boolean system variable
};

using NcRef = zmu::wire::Ref32<std::uint8_t>;

struct GdNcRecord {
    std::int32_t task;                    // 0: task number 0 to 3
    std::int32_t eventlevel;              // 4: handlers entered (0: main program)
    std::int32_t eventenable[kNcEvents];  // 8: 1 when event n is enabled and has a handler
    std::int32_t eventsenabled;           // 40: 1 when any enable flag is set
    NcRef ip;                             // 44: next instruction word
    NcRef sp;                             // 48: next free stack byte (the stack grows upward)
    NcRef fp;                             // 52: base of the current procedure's locals
    NcRef gp;                             // 56: base of the globals
    NcRef valuelist;                      // 60: next free slot of the current level's value list
    std::int32_t tskstate;                // 64: state word
    std::int32_t tskerr;                  // 68: error word
    std::int32_t tskerrline;              // 72: line at which the error word was set
    std::int32_t tskline;                 // 76: current source line
    std::int32_t tskstackfree;            // 80: 4000 minus the stack bytes in use
    std::int32_t lines[3];                // 84: last line seen, previous, pre-previous
    NcRef code;                           // 96: code memory (task code file, header included)
    std::int32_t codesize;                // 100
    NcRef cbuf;                           // 104: common buffer
    std::int32_t cbufsize;                // 108
    std::int32_t singlestep;              // 112: 1 while a single step is in progress
    std::int32_t singlestepline;          // 116: line at which it began; -1 not yet taken
    std::int32_t lasthandle;              // 120: handle of the last successful object read
    std::int32_t insline;                 // 124: line of the instruction word being executed
    NcRef eventvector;                    // 128: code memory + 1024
    std::int32_t lasttype;                // 132: last value type
    std::int32_t reserved;                // 136: cleared at reset
    std::int32_t activeevents;            // 140: priority bits of the handlers entered
    std::int32_t loopdepth;               // 144: active counted loops
    std::int32_t loopcounter[1 + kNcLoopsMax];  // 148: guard word, then the counters
    std::int32_t waittrampoline[kNcEventLevels][kNcWaitTrampolineWords];    // 204
    std::uint32_t timerstart[kNcEventLevels];                               // 1364
    std::int32_t timertrampoline[kNcEventLevels][kNcTimerTrampolineWords];  // 1404
    std::int32_t eventbit[kNcEventLevels];                                  // 1524
    std::uint8_t valuelists[kNcEventLevels][kNcValuesPerLevel * 8];         // 1564
    std::uint8_t stack[kNcStackSize];  // 5724: the first 26 words are the axis map
    NcRef textwrite;                   // 9724: next write position in tskstr
    std::uint8_t rsv9728[44];
    char tskstr[kNcTextSize];  // 9772: program text output, NUL-terminated
    std::uint8_t rsv10284[48];
    std::int32_t tskinfo;  // 10332: task text flags
};

inline constexpr std::size_t kGdNcSize = 10336;

static_assert(std::is_standard_layout_v<GdNcRecord> && std::is_trivial_v<GdNcRecord>);
static_assert(sizeof(GdNcRecord) == kGdNcSize);
static_assert(alignof(GdNcRecord) == 4);
static_assert(offsetof(GdNcRecord, task) == 0);
static_assert(offsetof(GdNcRecord, eventlevel) == 4);
static_assert(offsetof(GdNcRecord, eventenable) == 8);
static_assert(offsetof(GdNcRecord, eventsenabled) == 40);
static_assert(offsetof(GdNcRecord, ip) == 44);
static_assert(offsetof(GdNcRecord, sp) == 48);
static_assert(offsetof(GdNcRecord, fp) == 52);
static_assert(offsetof(GdNcRecord, gp) == 56);
static_assert(offsetof(GdNcRecord, valuelist) == 60);
static_assert(offsetof(GdNcRecord, tskstate) == 64);
static_assert(offsetof(GdNcRecord, tskerr) == 68);
static_assert(offsetof(GdNcRecord, tskerrline) == 72);
static_assert(offsetof(GdNcRecord, tskline) == 76);
static_assert(offsetof(GdNcRecord, tskstackfree) == 80);
static_assert(offsetof(GdNcRecord, lines) == 84);
static_assert(offsetof(GdNcRecord, code) == 96);
static_assert(offsetof(GdNcRecord, codesize) == 100);
static_assert(offsetof(GdNcRecord, cbuf) == 104);
static_assert(offsetof(GdNcRecord, cbufsize) == 108);
static_assert(offsetof(GdNcRecord, singlestep) == 112);
static_assert(offsetof(GdNcRecord, singlestepline) == 116);
static_assert(offsetof(GdNcRecord, lasthandle) == 120);
static_assert(offsetof(GdNcRecord, insline) == 124);
static_assert(offsetof(GdNcRecord, eventvector) == 128);
static_assert(offsetof(GdNcRecord, lasttype) == 132);
static_assert(offsetof(GdNcRecord, reserved) == 136);
static_assert(offsetof(GdNcRecord, activeevents) == 140);
static_assert(offsetof(GdNcRecord, loopdepth) == 144);
static_assert(offsetof(GdNcRecord, loopcounter) == 148);
static_assert(offsetof(GdNcRecord, waittrampoline) == 204);
static_assert(offsetof(GdNcRecord, timerstart) == 1364);
static_assert(offsetof(GdNcRecord, timertrampoline) == 1404);
static_assert(offsetof(GdNcRecord, eventbit) == 1524);
static_assert(offsetof(GdNcRecord, valuelists) == 1564);
static_assert(offsetof(GdNcRecord, stack) == 5724);
static_assert(offsetof(GdNcRecord, textwrite) == 9724);
static_assert(offsetof(GdNcRecord, tskstr) == 9772);
static_assert(offsetof(GdNcRecord, tskinfo) == 10332);

}  // namespace zmu::tasks
