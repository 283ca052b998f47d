// Small helpers shared by the compiler tests: a scratch directory and token scanning.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "compilation.h"

namespace zmu::compiler::testing {

// A directory of its own for one test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/zmu-compiler-XXXXXX";
        root_ = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(std::string_view relative) const {
        return root_ + "/" + std::string(relative);
    }

    // Writes `text` to `relative`, creating its directories.
    std::string Write(std::string_view relative, std::string_view text) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

  private:
    std::string root_;
};

struct ScannedToken {
    int token;
    std::string text;  // identifier or string
    std::int32_t integer = 0;
    double dbl = 0.0;
};

// Scans the current source to its end (or the first error).
inline std::vector<ScannedToken> ScanRest(Compilation& session) {
    std::vector<ScannedToken> tokens;
    Scanner& sc = session.scanner();
    while (sc.Next() == 0 && sc.token() != kTokEndOfSource) {
        ScannedToken t{sc.token(), {}, 0, 0.0};
        if (t.token == kTokString)
            t.text = sc.stringValue();
        else if (t.token == kTokInteger)
            t.integer = sc.integerValue();
        else if (t.token == kTokDouble)
            t.dbl = sc.doubleValue();
        else
            t.text = sc.identifier();
        tokens.push_back(t);
        if (tokens.size() > 100000) break;
    }
    return tokens;
}

inline std::vector<int> TokenNumbers(const std::vector<ScannedToken>& tokens) {
    std::vector<int> numbers;
    for (const ScannedToken& t : tokens) numbers.push_back(t.token);
    return numbers;
}

// Codes of every message of the last compile.
inline std::vector<std::int32_t> MessageCodes(const Compilation& session) {
    std::vector<std::int32_t> codes;
    for (int i = 0; i < session.errors().Count(); ++i) codes.push_back(session.errors().At(i).code);
    return codes;
}

}  // namespace zmu::compiler::testing
