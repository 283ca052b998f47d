// Set-up shared by the compiler benchmarks: a scratch folder and the options of a compile for
// a three-axis ZMU-7100 with the axes X, Y and Z.
#pragma once

#include <stdlib.h>

#include <string>

#include "zmu/compiler/driver.h"
#include "zmu/sysdata/fileheader.h"

namespace compiler_bench {

// A new folder under /tmp named after `prefix` (or /tmp itself when none can be made).
inline std::string ScratchDirectory(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    const char* dir = ::mkdtemp(name.data());
    return dir != nullptr ? dir : "/tmp";
}

// Options that compile `source` in `dir` into big.cnc.
inline zmu::compiler::CompileOptions ThreeAxisOptions(const std::string& dir,
                                                      const std::string& source,
                                                      const std::string& sourceName) {
    zmu::compiler::CompileOptions options;
    options.source = source;
    options.output = dir + "/big.cnc";
    options.sourceName = sourceName;
    options.outputName = "big.cnc";
    options.axisCount = 3;
    options.axisNames[0] = "X";
    options.axisNames[1] = "Y";
    options.axisNames[2] = "Z";
    options.model = zmu::sysdata::kModelZmu7100;
    return options;
}

}  // namespace compiler_bench
