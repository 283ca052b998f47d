// A GUI program's own settings: one INI file under the user's configuration folder
// ($XDG_CONFIG_HOME/Veltrona, default ~/.config/Veltrona), section "ENVIRONMENT".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zmu/gui/inifile.h"

namespace zmu::gui {

inline constexpr char kEnvironmentSection[] = "ENVIRONMENT";

// Settings of a program, kept in one INI file; each write goes to the file at once (a new file
// renamed over the old one).
class ProgramSettings {
  public:
    explicit ProgramSettings(std::filesystem::path file);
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

}  // namespace zmu::gui
