/*
 * Keeps a program's settings in memory, loaded once at construction, and saves them on each write.
 */
#include "zmu/gui/program_settings.h"

#include <cstdlib>
#include <system_error>

namespace zmu::gui {

ProgramSettings::ProgramSettings(std::filesystem::path file) : file_(std::move(file)) {
    ini_.load(file_);
}

std::filesystem::path ProgramSettings::config_dir() {
    std::filesystem::path base;
    // An empty variable counts as unset; without HOME too, the working folder serves as base.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".config";
    } else {
        base = ".";
    }
    return base / "Veltrona";
}

std::string ProgramSettings::read(std::string_view key, std::string_view def) const {
    return ini_.read_string(kEnvironmentSection, key, def);
}

bool ProgramSettings::write(std::string_view key, std::string_view value) {
    ini_.write_string(kEnvironmentSection, key, value);
    // The error is not looked at here, since a missing folder makes the save below fail.
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    return ini_.save_replacing(file_);
}

}  // namespace zmu::gui
