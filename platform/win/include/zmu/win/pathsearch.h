// Finding files as the host programs expect from Windows, where file names
// do not depend on case.
//
// Each lookup takes the exact name first; when a directory has no file of
// that exact name, a file whose name differs only in ASCII case is taken
// ("system.dat" finds "SYSTEM.DAT"); of several such files the first in byte
// order wins. Only regular files (or links to them) count.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace zmu::win {

// The file itself, or the file of its directory whose last name component
// matches without regard to case.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& file);

// A name with a directory part is looked up as it stands; a bare name in each
// of the directories in order.
std::optional<std::filesystem::path> search_dirs(std::string_view name,
                                                 const std::vector<std::filesystem::path>& dirs);

// The environment search of the host libraries: the current directory first,
// then each directory of the environment variable (a ':'-separated list).
std::optional<std::filesystem::path> search_env(std::string_view name,
                                                const char* variable = "PATH");

// The directories of a ':'-separated list; empty entries are left out.
std::vector<std::filesystem::path> split_path_list(std::string_view list);

}  // namespace zmu::win
