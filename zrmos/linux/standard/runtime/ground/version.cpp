/*
 * Serves the version texts from static buffers that the caller must not free, and folds the dotted
 * build text into a number.
 */
#include "ground/version.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zmu/board/bootenv.h"

namespace zmu::runtime {

const char* CompileDate() {
    return __DATE__;
}
const char* CompileTime() {
    return __TIME__;
}

const char* VersionGetName() {
    static char name[256];
    std::strncpy(name, kVersionName.data(), sizeof name - 1);
    name[sizeof name - 1] = '\0';
    return name;
}

const char* VersionGetBuild() {
    static char build[64];
    std::snprintf(build, sizeof build, "%.*s", static_cast<int>(kVersionBuild.size()),
                  kVersionBuild.data());
    return build;
}

const char* VersionGetTimeStamp() {
    static char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s %s", CompileDate(), CompileTime());
    return stamp;
}

std::int32_t BuildNumberOf(std::string_view build) {
    static constexpr std::uint32_t kMultiplier[] = {1, 10, 10, 1000};
    std::uint32_t number = 0;
    std::size_t start = 0;
    for (std::uint32_t m : kMultiplier) {
        // After the last piece `start` is one past the end, so missing pieces apply no multiplier:
        // "2.6" gives 26.
        if (start > build.size()) break;
        std::size_t dot = build.find('.', start);
        if (dot == std::string_view::npos) dot = build.size();
        const std::string piece(build.substr(start, dot - start));
        number = number * m + zmu::board::simple_strtoul(piece.c_str(), nullptr, 0);
        start = dot + 1;
    }
    return static_cast<std::int32_t>(number);
}

std::int32_t VersionGetBuildNumber() {
    return BuildNumberOf(kVersionBuild);
}

}  // namespace zmu::runtime
