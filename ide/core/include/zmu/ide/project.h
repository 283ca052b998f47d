// The project: one INI file with the project's settings and, when the desktop is auto-saved,
// the frame's placement and one section per open window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zmu/gui/inifile.h"

namespace zmu::ide {

inline constexpr char kProjectSection[] = "Project data";
inline constexpr char kOpenWindowsSection[] = "Open Windows";
inline constexpr char kProjectRevision[] = "ZMU PRJFILE V2.01";
inline constexpr char kNonameProject[] = "NONAME.INI";

// Colours are Windows colour values 0x00BBGGRR.
struct ProjectData {
    std::string SystemFileName;
    std::string OsFileName;
    bool AutoSave = false;
    int LogLevel = 0;
    std::array<std::int32_t, 5> Colors{};  // rp, dp, rv, dv, grids
    std::array<bool, 7> Show{};            // rp, dp, rv, dv, grid pos, grid vel, marks
    bool UseWebServices = false;
    bool LocalFileSystem = false;
    bool LocalFileBoot = false;
    std::string Url, SysFileNameX, OsFileNameX, DevFileNameX, CncPathX;
    int ConnectTimeout = 0;
    bool OptionQrix5200 = false;
    bool OptionKvu = false;
    bool ExtendedIoLayout = false;
};

// Project values kept outside the record.
struct ProjectExtras {
    int SelectedCard = 0;
    int SizeUsrSpec = 1000;
    bool ToolbarShown = false;
};

// Keys of the colours and show flags in the reader's order (the writer writes the show flags
// in the order rp, rv, dp, dv, ...).
inline constexpr std::array<const char*, 5> kColorKeys = {"Color rp", "Color dp", "Color rv",
                                                          "Color dv", "Color grids"};
inline constexpr std::array<std::int32_t, 5> kColorDefaults = {255, 16711680, 32768, 8388736, 0};
inline constexpr std::array<const char*, 7> kShowKeys = {
    "show rp", "show dp", "show rv", "show dv", "show grid pos", "show grid vel", "show marks"};

// Window types of the desktop sections: the number is "Window Type Enum".
struct WindowTypeRow {
    int type;
    const char* name;
};
inline constexpr std::array<WindowTypeRow, 10> kWindowTypes = {{
    {0, "Invalid Window!"},
    {1, "Text Editor"},
    {2, "System Data"},
    {3, "Project Parameter"},
    {4, "Graphic Analysis"},
    {5, "Axis Status"},
    {6, "Digital Outputs"},
    {7, "Digital Inputs"},
    {8, "CNC Task Status"},
    {9, "Motion Tools"},
}};
const char* WindowTypeName(int type);

struct Placement {
    int left = 0, top = 0, width = 100, height = 100;
    int window_state = 0;  // 0 normal, 1 minimised, 2 maximised
    int hsb = 0, vsb = 0;
};

// One open window as the desktop keeps it: its type, its own keys in order and its placement.
struct DesktopWindow {
    int type = 0;
    std::vector<std::pair<std::string, std::string>> keys;
    Placement placement;

    std::string key(std::string_view name, std::string_view def = {}) const;
};

struct FramePlacement {
    int window_state = 0;
    int top = 0, left = 0, height = 455, width = 602;
};

// The directory of the project file with its trailing separator.
std::string ProjectDirectory(std::string_view project_file);

// Where the open dialog of a window's file starts: the directory of the window's file, or, when
// that has none, the project's directory (without a trailing separator).
std::string OpenDialogDirectory(std::string_view file, std::string_view project_file);

// "SYS FileName" completion of the start-up and switch reads.
std::string CompleteSystemFileName(std::string_view name, std::string_view project_dir);

// Start-up read (`startup`) or switch read: the connection keys the frame reads itself before it
// connects. Missing keys take their defaults.
void ReadConnectionSettings(const gui::IniFile& ini, std::string_view project_file, bool startup,
                            ProjectData& data, ProjectExtras& extras);

// The project keys of the reader; `from_frame`: the start-up desktop restore, which leaves
// `SystemFileName` as the start-up read set it. `web_mode`: the frame's web mode;
// `model_code`: the model of the system data.
void ReadProjectKeys(const gui::IniFile& ini, std::string_view project_file, bool from_frame,
                     bool web_mode, std::uint8_t model_code, ProjectData& data,
                     ProjectExtras& extras);

// Float keys: general decimal text; a comma as decimal separator is read as well.
double ReadIniFloat(const gui::IniFile& ini, std::string_view section, std::string_view key,
                    double def);
std::string FormatIniFloat(double value);

// The desktop of a project file: auto save, the frame's placement and the windows to reopen in
// reading order (types 1, 2 and 4-9 with every key defaulted; other types are skipped).
// The most windows a desktop opens. A window that shows one axis or one task opens at most once
// per kind and item, as the menus open them (axes 0 to 25, tasks 0 to 3), and the project window
// once; so a project file of many sections cannot open windows without end, each polling.
inline constexpr std::size_t kMostDesktopWindows = 200;

struct Desktop {
    bool auto_save = false;
    FramePlacement frame;
    bool show_mouse_palette = true;
    std::vector<DesktopWindow> windows;
    std::size_t left_out = 0;  // sections not opened by the rule above
};
Desktop ReadDesktop(const gui::IniFile& ini, const FramePlacement& current);

enum class WriteResult { failed = 0, written = 1, read_only = 8 };

struct ProjectWrite {
    WriteResult result = WriteResult::failed;
    std::string file;  // the file written (NONAME.INI in `cwd` when the directory is gone)
    int project_window_number = -1;  // the section number given to the project window
    std::string error;
};

// Writes the project keys, "Count" and one section per window. `windows_top_first`: the open
// windows from the active one (index 0) down. Sections beyond Count from earlier saves stay.
ProjectWrite WriteProjectFile(const std::filesystem::path& file, const std::filesystem::path& cwd,
                              const ProjectData& data, const ProjectExtras& extras,
                              const FramePlacement& frame,
                              std::span<const DesktopWindow> windows_top_first);

// "Open Window n".
std::string OpenWindowSection(int n);

// Erases one window section of the project file (a window that the user closes).
bool EraseWindowSection(const std::filesystem::path& file, int n);

}  // namespace zmu::ide
