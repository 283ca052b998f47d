// Test support: programs compiled by the kvcc program of this build (KVCC_PATH).
#pragma once

#include "task_fixture.h"

namespace tasks_test {

// Compiles `source` with kvcc (2 axes, task 1); the task code file.
inline std::vector<std::uint8_t> Kvcc(const std::string& source) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zmu-tasks-kvcc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path src = dir / "prog.src";
    std::ofstream(src) << source;
    const std::string command = std::string(KVCC_PATH) + " --axes 2 --task 1 " + src.string() +
                                " > " + (dir / "kvcc.log").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(dir / "kvcc.log");
    const std::string messages((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << messages << source;
    std::ifstream in(dir / "prog.CNC", std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);
    return file;
}

}  // namespace tasks_test
