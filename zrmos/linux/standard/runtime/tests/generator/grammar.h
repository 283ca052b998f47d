// The grammar of generated cases: programs of every motion form a program can start and every
// way a run can end, on random subsets of the three axes, and a schedule of the host's actions,
// all from one seed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gen_case.h"

namespace runtime_test::generator {

// splitmix64: small, fast and the same everywhere.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t Next();
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

  private:
    std::uint64_t s_;
};

// `pool` bounds how many different programs a task gets over all seeds (their compiled files are
// kept), so that compiling does not cost more than running.
Case Generate(std::uint64_t seed, int pool);

// A case of run_task (Case::run_task): a program of task 1 for run_task, the programs of the
// tasks it starts, and what happens outside it: nothing, SIGINT or SIGTERM at a random time, a
// short time-out, and now and then a program started beside it on other axes.
Case GenerateRunTask(std::uint64_t seed, int pool);
// The tasks of run_task's tree by the programs' texts (task 1, the tasks its program starts or
// sets going, theirs, task 0 for a part program), and every axis their texts name.
std::set<int> TreeTasks(const Case& c);
std::uint32_t TreeAxes(const Case& c);

// Every form and every end the grammar has, for the coverage of a set of cases.
const std::vector<std::string>& AllForms();
const std::vector<std::string>& AllEnds();

}  // namespace runtime_test::generator
