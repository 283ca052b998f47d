/*
 * Keeps the list of recent projects in the program settings under numbered keys, with place 1 for
 * the project most recently put there, and works out which project file to start with.
 */
#include "zmu/ide/recent.h"

#include <filesystem>

namespace zmu::ide {

std::filesystem::path DefaultSettingsFile() {
    return gui::ProgramSettings::config_dir() / "axde.ini";
}

namespace {
std::string recent_key(int n) {
    return "ProjectFileName" + std::to_string(n);
}
}  // namespace

std::array<std::string, kRecentProjects> ReadRecentProjects(const gui::ProgramSettings& settings) {
    std::array<std::string, kRecentProjects> list;
    for (int n = 1; n <= kRecentProjects; ++n) list[n - 1] = settings.read(recent_key(n));
    return list;
}

void PromoteRecentProject(gui::ProgramSettings& settings, std::string_view current,
                          std::string_view chosen) {
    auto list = ReadRecentProjects(settings);
    int match = kRecentProjects;  // the place that is overwritten (0-based)
    for (int i = 0; i < kRecentProjects; ++i) {
        if (list[i] == chosen) {
            match = i;
            break;
        }
    }
    const int last = match == kRecentProjects ? kRecentProjects - 1 : match;
    // The values come from the copy in list, so these writes cannot disturb each other. With A, B,
    // C in front and C chosen, match is 2: key 3 gets B, key 2 gets A, key 1 gets current, and
    // later places stay. An unknown name drops the last place.
    for (int i = last; i > 0; --i) settings.write(recent_key(i + 1), list[i - 1]);
    settings.write(recent_key(1), current);
}

std::string StartupProjectFile(const gui::ProgramSettings& settings,
                               const std::filesystem::path& cwd) {
    std::filesystem::path p = settings.read("ProjectFileName", (cwd / "NONAME.INI").string());
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".PRJ") p.replace_extension(".ini");
    return p.string();
}

}  // namespace zmu::ide
