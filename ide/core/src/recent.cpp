#include "zmu/ide/recent.h"

#include <cstdlib>
#include <filesystem>

namespace zmu::ide {

ProgramSettings::ProgramSettings(std::filesystem::path file) : file_(std::move(file)) { ini_.load(file_); }

std::filesystem::path ProgramSettings::config_dir() {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".config";
    } else {
        base = ".";
    }
    return base / "Veltrona";
}

std::filesystem::path ProgramSettings::default_file() { return config_dir() / "axde.ini"; }

std::string ProgramSettings::read(std::string_view key, std::string_view def) const {
    return ini_.read_string(kEnvironmentSection, key, def);
}

bool ProgramSettings::write(std::string_view key, std::string_view value) {
    ini_.write_string(kEnvironmentSection, key, value);
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    return ini_.save_replacing(file_);
}

namespace {
std::string recent_key(int n) { return "ProjectFileName" + std::to_string(n); }
}  // namespace

std::array<std::string, kRecentProjects> ReadRecentProjects(const ProgramSettings& settings) {
    std::array<std::string, kRecentProjects> list;
    for (int n = 1; n <= kRecentProjects; ++n) list[n - 1] = settings.read(recent_key(n));
    return list;
}

void PromoteRecentProject(ProgramSettings& settings, std::string_view current, std::string_view chosen) {
    auto list = ReadRecentProjects(settings);
    int match = kRecentProjects;  // the place that is overwritten (0-based)
    for (int i = 0; i < kRecentProjects; ++i) {
        if (list[i] == chosen) {
            match = i;
            break;
        }
    }
    const int last = match == kRecentProjects ? kRecentProjects - 1 : match;
    for (int i = last; i > 0; --i) settings.write(recent_key(i + 1), list[i - 1]);
    settings.write(recent_key(1), current);
}

std::string StartupProjectFile(const ProgramSettings& settings, const std::filesystem::path& cwd) {
    std::filesystem::path p = settings.read("ProjectFileName", (cwd / "NONAME.INI").string());
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".PRJ") p.replace_extension(".ini");
    return p.string();
}

}  // namespace zmu::ide
