// What the rules see of a case's run: per sample the desired position of every axis and the
// state, error and line of every task, the time of each phase, and the controller-wide values
// before and after. Nothing of the controller's owner records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gen_case.h"

namespace runtime_test::generator {

struct Sample {
    std::array<double, kAxes> dp;
    std::array<std::int32_t, kTasks> state, err, line;
    std::int32_t tu;
};

struct Values {
    double trtvl = 0;
    std::array<double, kAxes> jtvl{};
    std::int32_t tu = 0;
};

struct Trace {
    std::vector<Sample> s;  // one per ms
    int tail = 0;           // the sample at which the host downloaded every task again
    int probe = 0;          // the sample from which every input is on and every flag written
    Values before, after;
};

// How a run of a task ended, told from outside: the task's state, error and line against its
// program's text and what the host did.
struct RunEnd {
    int task;
    int at;           // the sample at which the task was seen stopped
    std::string how;  // one of AllEnds()
    bool paused() const { return how == "STOP" || how == "host-stop" || how == "host-step"; }
};

bool Running(std::int32_t state);
std::vector<RunEnd> RunEnds(const Case& c, const Trace& t);

// The rule a run broke ("R1".."R6", empty when none) and what was seen.
struct Verdict {
    std::string rule;
    std::string message;
};

Verdict CheckRun(const Case& c, const Trace& t);

// An axis seen to begin moving at sample `at` with no live owner; `last` is the end of the last
// run that named it (none: no run did).
struct StartSeen {
    const Case& c;
    const Trace& t;
    const RunEnd* last;
    int axis;
    int at;
    bool moving_on = false;  // seen still moving after every run ended, not beginning to move
    const std::vector<RunEnd>* ends = nullptr;  // every run end seen
};

// The table of what the controller keeps that a rule would otherwise call a fault: the rule reads
// `applies` for a start it sees (R1, R4), `forms` for the programs it leaves out (R3), or `log`
// for a line of the run's own that says why it differs from its run alone (R3).
struct Departure {
    const char* rule;
    const char* what;
    const char* where;  // the controller's function or element that keeps it
    bool (*applies)(const StartSeen&);
    const char* forms;
    const char* log = nullptr;
    // With `forms`: they are left out only after an earlier statement of the program on the same
    // axes of one of these forms (a start that does not wait for its end).
    const char* after = nullptr;
};
const std::vector<Departure>& Departures();

}  // namespace runtime_test::generator
