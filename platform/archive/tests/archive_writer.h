// Writes gzip-compressed tar archives with any member a test needs (links, devices, bad names),
// through libarchive's writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zmu::archive::testing {

struct Entry {
    enum class Kind { file, folder, symlink, hardlink, chardev, fifo };
    Entry(std::string n, Kind k = Kind::file, std::string c = {}, std::string t = {})
        : name(std::move(n)), kind(k), content(std::move(c)), target(std::move(t)) {}
    std::string name;
    Kind kind = Kind::file;
    std::string content;  // a file's bytes
    std::string target;   // a link's target
};

// True when the archive was written whole.
bool WriteTgz(const std::string& path, const std::vector<Entry>& entries);

}  // namespace zmu::archive::testing
