// The predefined symbols of a compile: system variables, axis qualifiers, LED variables,
// constants, built-in functions and procedures, the user variables CI and CD, the names of the
// controller model, and in DIN 66025 mode the dwell G04 and the letter aliases.
#pragma once

#include <cstdint>

#include "compilation.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler {

struct PredefinedSet {
    sysdata::ModelCode model = sysdata::kModelUnknown;
    bool din = false;
    // Predefine the names of both controller families whatever the model; a name of both is
    // entered once, as the first family defines it.
    bool acceptAllSystemParameters = false;
    // The project's "SizeUsrSpec": between 1 and the model's count it limits CI n and CD n.
    std::int32_t userVariableLimit = 0;
};

// Number of numbered user variables CI n (and as many CD n): 1000 for model codes 4 and above,
// else 100, or the limit when it is smaller and positive.
std::int32_t UserVariableCount(sysdata::ModelCode model, std::int32_t limit);

// Fills the compilation's predefined list. Reports 1 (allocation) or 4 (a name twice) and returns
// false on failure.
bool FillPredefined(Compilation& compilation, const PredefinedSet& set);

}  // namespace zmu::compiler
