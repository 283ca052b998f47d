// Running a case on the in-process card: the card is booted once, and every run of a case takes
// a copy of it (a child process), so each begins on the same fresh controller and a crash of the
// controller is a finding, not the end of the generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gen_case.h"
#include "trace.h"

namespace runtime_test::generator {

struct Outcome {
    Verdict verdict;                  // rule "crash" when the copy did not come back
    std::array<double, kAxes> end{};  // where the axes rest, increments
    std::string log;                  // the controller's log of the run
    std::uint32_t ends = 0;           // the ends seen (bits by AllEnds())
    int samples = 0;
    // A case of run_task: how R5 judged its end ("done", "signal", "time-out"; "" when run_task
    // ended otherwise).
    std::string judged;
};

// Compiles every program of the case (kept by text): false with `error` when kvcc refuses one.
bool CompileAll(const Case& c, std::vector<std::string>& files, std::string& error);

// The SYSTEM.DAT that the programs are compiled against and the card boots with.
const std::string& SystemData();

bool Boot();
void Shutdown();
Outcome RunCase(const Case& c, const std::vector<std::string>& files);

}  // namespace runtime_test::generator
