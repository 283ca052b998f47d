// Names of source and system files as programs written for the original platform spell them.
// The scanner's include files and the system files read and written through fioOpen take their
// names through here.
#pragma once

#include <string>
#include <string_view>

namespace zmu::compiler {

// Replaces '\' by '/' and drops a leading drive letter.
std::string NormalizeSourceName(std::string_view name);

}  // namespace zmu::compiler
