// The environment's own settings: the last project and the recent-project list, in the
// program settings file axde.ini.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "zmu/gui/program_settings.h"

namespace zmu::ide {

inline constexpr int kRecentProjects = 10;

using gui::ProgramSettings;

// The environment's settings file: $XDG_CONFIG_HOME/Veltrona/axde.ini, or
// ~/.config/Veltrona/axde.ini.
std::filesystem::path DefaultSettingsFile();

// "ProjectFileName1" ... "ProjectFileName10", most recent first; an empty value is a free place.
std::array<std::string, kRecentProjects> ReadRecentProjects(const gui::ProgramSettings& settings);

// After the user opened `chosen` while `current` was open: the first entry equal to `chosen`
// leaves the list (when none matches, the tenth drops out), the entries above it move one place
// down and `current` becomes the first.
void PromoteRecentProject(gui::ProgramSettings& settings, std::string_view current,
                          std::string_view chosen);

// The project at start-up: "ProjectFileName", default `cwd`/NONAME.INI; a ".PRJ" extension (any
// case) becomes ".ini".
std::string StartupProjectFile(const gui::ProgramSettings& settings,
                               const std::filesystem::path& cwd);

}  // namespace zmu::ide
