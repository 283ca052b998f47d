// Helpers of the database tests: temporary folders, fixture copies, file writing, running
// programs.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zmu/diagtool/esi/database.h"

namespace esitest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "esitest-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string Fixture(const std::string& name) { return std::string(ESI_FIXTURES) + "/" + name; }

// Copies the files of a fixture folder into `dir`.
inline void CopyFixtures(const std::string& folder, const std::string& dir) {
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(Fixture(folder)))
        fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its exit status and its standard output and error in `output`.
inline int Run(const std::string& command, std::string& output) {
    output.clear();
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool XmllintPasses(const std::string& path, std::string* message = nullptr) {
    std::string out;
    const int status = Run(std::string(XMLLINT) + " --noout --nonet '" + path + "'", out);
    if (message != nullptr) *message = out;
    return status == 0;
}

// Records what an open shows.
struct Shown : zmu::diagtool::esi::OpenObserver {
    std::vector<std::string> texts;
    void ProgressText(const std::string& t) override { texts.push_back(t); }
    bool Saw(const std::string& prefix) const {
        for (const auto& t : texts)
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace esitest
