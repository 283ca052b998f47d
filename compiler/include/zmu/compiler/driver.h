// The compile driver: one compilation from start to end.
//
// CompileSource runs one compilation on the session (its messages stay there): it opens the output
// with its header and empty event block, fills the predefined symbols of the model, opens the main
// source, hands over to the parser and finishes the file (patches, event block, task number).
// Nothing is written in a syntax check; the output of a failed compile is removed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zmu/compiler/instructions.h"
#include "zmu/compiler/session.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler {

struct CompileOptions {
    std::string source;      // main source path ('\' and a drive letter are accepted)
    std::string output;      // task code file (compile mode)
    std::string sourceName;  // bare source name for the header
    std::string outputName;  // bare output name for the header
    // Axes of the system (0 to 26); the FULLSYSTEM directive raises it to 26 for one compile.
    std::int32_t axisCount = 0;
    std::array<std::string, kMaxAxes> axisNames;  // axis i is the variable at offset 4i
    sysdata::ModelCode model = sysdata::kModelUnknown;
    std::int32_t taskNumber = 0;  // for the header; a task directive replaces it
    bool din = false;             // the whole source is a DIN 66025 part program
    bool caseInsensitiveDin = false;
    std::string preInclude;   // DIN 66025 compiles: read before the main source
    std::string postInclude;  // and after it
    // DIN 66025: the interpolation axes (bit i = axis i; 0 = axes 0 to axisCount-1) and
    // whether every block needs its N set number.
    std::uint32_t ipolAxes = 0;
    bool lineNumbers = true;
    bool acceptAllSystemParameters = false;
    std::int32_t userVariableLimit = 0;  // the project's "SizeUsrSpec"
    // Largest output in bytes: a compile whose file would grow past it stops with 201 "Disk
    // write error!" and leaves no file. 0: no limit.
    std::uint32_t outputSizeLimit = 0;
};

// The task code identification text of a model ("CNC ZMU-7100 V2.60"); empty for model 0.
std::string TaskCodeIdentification(sysdata::ModelCode model);

// The QPL keywords in the order of the scanner's table (the development environment
// highlights them).
std::vector<std::string> QplKeywordWords();

// Runs one compilation in `session`. Returns true when it ended without error (warnings
// allowed); the messages stay readable in session.errors(). `taskNumber` receives the task
// number the file carries.
bool CompileSource(Session& session, CompileMode mode, const CompileOptions& options,
                   std::int32_t* taskNumber = nullptr);

}  // namespace zmu::compiler
