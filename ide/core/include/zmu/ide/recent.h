// The program's own settings (the last project and the recent-project list).
//
// They live in an INI file under the user's configuration directory:
// $XDG_CONFIG_HOME/Veltrona/axde.ini (default ~/.config), section "ENVIRONMENT".
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "zmu/ide/inifile.h"

namespace zmu::ide {

inline constexpr char kEnvironmentSection[] = "ENVIRONMENT";
inline constexpr int kRecentProjects = 10;

// Settings of the program, kept in one INI file; each write goes to the file at once (a new
// file renamed over the old one).
class ProgramSettings {
public:
    explicit ProgramSettings(std::filesystem::path file);
    // $XDG_CONFIG_HOME/Veltrona/axde.ini, or ~/.config/Veltrona/axde.ini.
    static std::filesystem::path default_file();
    // The maker's folder of the user's configuration: $XDG_CONFIG_HOME/Veltrona (or
    // ~/.config/Veltrona).
    static std::filesystem::path config_dir();

    std::string read(std::string_view key, std::string_view def = {}) const;
    // False when the file could not be written.
    bool write(std::string_view key, std::string_view value);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    IniFile ini_;
};

// "ProjectFileName1" ... "ProjectFileName10", most recent first; an empty value is a free place.
std::array<std::string, kRecentProjects> ReadRecentProjects(const ProgramSettings& settings);

// After the user opened `chosen` while `current` was open: the first entry equal to `chosen`
// leaves the list (when none matches, the tenth drops out), the entries above it move one place
// down and `current` becomes the first.
void PromoteRecentProject(ProgramSettings& settings, std::string_view current, std::string_view chosen);

// The project at start-up: "ProjectFileName", default `cwd`/NONAME.INI; a ".PRJ" extension (any
// case) becomes ".ini".
std::string StartupProjectFile(const ProgramSettings& settings, const std::filesystem::path& cwd);

}  // namespace zmu::ide
