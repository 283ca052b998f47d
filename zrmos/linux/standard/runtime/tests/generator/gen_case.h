// A generated case: programs for the tasks of one card and a schedule of what the host does at
// given sample times, with the text form a reproducer file keeps (readable, and read back by
// `program_generator --replay FILE`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runtime_test::generator {

constexpr int kAxes = 3;
constexpr int kTasks = 4;

enum class Lang { Qpl, Din };

// One statement of a QPL program (or one block of a part program): its text, on one line, and the
// form it stands for (counted by the grammar coverage).
struct Stmt {
    std::string text;
    std::string form;
};

struct Program {
    int task = 1;
    Lang lang = Lang::Qpl;
    bool compensation = false;  // declares the tool-radius compensation variables
    bool cam = false;           // declares the variables of cam 1
    bool gear = false;          // declares the gear ratio of A2 from A1
    std::vector<Stmt> body;
    bool host_starts = true;  // the host starts it (else only another program does)
};

// What the host does at a sample time. `arg` is the task, the axis mask, the flag or the value.
enum class Act {
    Start,     // startcnct
    Stop,      // stopcnct
    Continue,  // contcnct
    Step,      // stepcnct
    Download,  // the task's file downloaded again (ends its run)
    Jog,       // jr of the axes in the mask by 2 mm
    Block,     // spdr: 20 increments of 0.05 mm and one of 0 on the first axis of the mask
    Ssms,      // the host's spooler start on the mask
    Sdels,     // the host's spooler delete on the mask
    Js,        // the host's jog stop on the mask
    InputsOn,  // every digital input on
    InputsOff,
    Flag,  // CI[arg] := 1
    Ci99,  // CI[99] := 0
    // Only in a case of run_task (--run-task): the signal `arg` sent to run_task, and run_task's
    // time-out in seconds (its SECONDS, at ms 0).
    Signal,
    TimeOut,
    Trtvl,  // the host writes TRTVL (25 mm/s)
    Jtvl,   // the host writes jtvl (7 mm/s) of the first axis of the mask
    Reset,  // the host's system reset (rs), then it closes the loops again
};

struct Action {
    int ms = 0;
    Act act = Act::Start;
    int arg = 0;
};

struct Case {
    std::uint64_t seed = 0;
    // run_task runs the first program (task 1) on a board program; the programs that it does
    // not start are started beside it by the schedule (program_generator --run-task).
    bool run_task = false;
    std::vector<Program> programs;
    std::vector<Action> schedule;  // in time order
};

// The source text of a program as kvcc compiles it, and the source line of each statement.
std::string Source(const Program& p);
int LineOf(const Program& p, std::size_t stmt);

// The axis mask a program's text names (A1 = bit 0; a part program names every axis of its
// channel, X, Y and Z being A1 to A3).
std::uint32_t AxesNamed(const Program& p);
// The axes that its statements move, start, delete or set, leaving out those that only load
// spline points (the pool is refused to another live run's points).
std::uint32_t AxesMoved(const Program& p);
// The axes one statement names.
std::uint32_t AxesOf(const Program& p, const std::string& text);

const char* ActName(Act a);
bool HostMoves(Act a);  // the action may set an axis moving

std::string ToText(const Case& c, const std::string& verdict);
// False when the text is not a case.
bool FromText(const std::string& text, Case& c);

}  // namespace runtime_test::generator
