// Version texts of the run-time: the name of the build with its options, the build text and the
// compile time stamp, and the build number derived from the build text (OSVERSION of gcncp).
#pragma once

#include <cstdint>
#include <string_view>

namespace zmu::runtime {

// The constant texts of this build.
inline constexpr std::string_view kVersionName =
    "ZMU-7100-LINUX [3C5, 26A, EV, SSI, RESOURCE, SCANNER, ELCAM, GEAR, SPLINE, TC, MORVANE, "
    "EXTENDED_DIAG, PIDFIDLE , optionPCI , EL5001Dual , EC]";
inline constexpr std::string_view kVersionBuild = "2.6.0.000-426393b21";

// The name text, held in a 256-byte buffer that always ends with a NUL at its last byte.
const char* VersionGetName();
// The build text.
const char* VersionGetBuild();
// The compile date and time joined by one blank, such as "May 22 2025 10:33:44".
const char* VersionGetTimeStamp();
// The build text folded into one number: split at ".", each piece read like the kernel's
// unsigned conversion with base detection, folded with the multipliers 1, 10, 10, 1000.
// "2.6.0.000-426393b21" gives 260000.
std::int32_t VersionGetBuildNumber();
std::int32_t BuildNumberOf(std::string_view build);

// The compile date and time texts (the compiler's own, "May 22 2025" and "10:33:44").
const char* CompileDate();
const char* CompileTime();

}  // namespace zmu::runtime
