// A whole check of one case: its run against the rules of one run, and (R3) each program of a
// case whose programs are independent against its run alone; and the shrinking of a case that
// breaks a rule to a small one that breaks the same rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "card_run.h"
#include "gen_case.h"

namespace runtime_test::generator {

// Programs on disjoint axes that share nothing the table of departures names, under a schedule
// that only starts them, downloads them and writes inputs and flags.
bool Independent(const Case& c);

struct Checked {
    Verdict verdict;
    Outcome together;
    bool compiled = true;
    std::string compile_error;
};
Checked Check(const Case& c);
// A case of run_task (Case::run_task): run_task on a board program, rule R5 (run_task_run.cpp).
// `slot` (0 to the slots set) picks the card and the folder, so that slots run side by side.
Checked CheckRunTask(const Case& c, int slot = 0);
// The cards of the board programs of CheckRunTask, one a slot: `first` and the numbers after it,
// or (`first` 0) test cards claimed for this process.
void SetRunTaskCards(unsigned first, int slots);

// The rule and the first words of what was seen, without numbers: what a smaller case must
// break the same way.
std::string Signature(const Verdict& v);

// The smallest case found within `budget` checks that breaks the rule the same way (the
// signature of its verdict).
Case Shrink(const Case& c, const std::string& signature, int budget, int& checks);

}  // namespace runtime_test::generator
