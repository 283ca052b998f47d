/*
 * Reads and writes the project file, an INI file with the project settings in one section and each
 * open window in a numbered section of its own. ReadConnectionSettings and ReadProjectKeys fill
 * ProjectData and ProjectExtras from overlapping keys but with different defaults, so the order in
 * which they run matters. ReadDesktop rebuilds the window list from the sections and a table of
 * restorable types, and WriteProjectFile stores windows in the reverse of their stacking order to
 * suit it. Reader and writer share key names and section numbering, so a change to one needs the
 * same change in the other.
 */
#include "zmu/ide/project.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace zmu::ide {

const char* WindowTypeName(int type) {
    for (const auto& row : kWindowTypes)
        if (row.type == type) return row.name;
    // A type without a row gets the name of the first row, so the result is never null.
    return kWindowTypes[0].name;
}

// The key is compared without regard to case, and the first match wins. A key that is present but
// empty returns its empty value, not the default.
std::string DesktopWindow::key(std::string_view name, std::string_view def) const {
    for (const auto& [k, v] : keys)
        if (gui::equal_nocase(k, name)) return v;
    return std::string(def);
}

std::string OpenWindowSection(int n) {
    return "Open Window " + std::to_string(n);
}

// Keeps the trailing slash, so a file name can be appended directly: "/p/a.prj" gives "/p/". A
// name without a slash gives an empty string.
std::string ProjectDirectory(std::string_view project_file) {
    const std::size_t slash = project_file.rfind('/');
    return slash == std::string_view::npos ? std::string()
                                           : std::string(project_file.substr(0, slash + 1));
}

// Unlike ProjectDirectory, the result has no slash at its end. A bare file name has no directory,
// so the project's is used.
std::string OpenDialogDirectory(std::string_view file, std::string_view project_file) {
    const std::string dir = std::filesystem::path(file).parent_path().string();
    return !dir.empty() ? dir : std::filesystem::path(project_file).parent_path().string();
}

namespace {

std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool has_directory(std::string_view name) {
    return name.find('/') != std::string_view::npos;
}

std::string file_name_part(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

// With the project in "/p/", an empty name or "sub/" becomes "/p/system.dat" and "x.dat" becomes
// "/p/x.dat". An absolute path stays, and so does a relative one such as "sub/x.dat", which then
// depends on the working directory.
std::string CompleteSystemFileName(std::string_view name, std::string_view project_dir) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    if (file_name_part(name).empty()) return std::string(project_dir) + "system.dat";
    if (!has_directory(name)) return std::string(project_dir) + std::string(name);
    return std::string(name);
}

// Reads the part of the settings that concerns the connection. Its defaults are neutral ("" for
// the URL, "/" for the paths), whereas ReadProjectKeys fills in concrete ones for the same keys;
// whichever runs last decides what a missing key means.
void ReadConnectionSettings(const gui::IniFile& ini, std::string_view project_file, bool startup,
                            ProjectData& data, ProjectExtras& extras) {
    const std::string dir = ProjectDirectory(project_file);
    const char* s = kProjectSection;
    data.SystemFileName =
        CompleteSystemFileName(ini.read_string(s, "SYS FileName", dir + "system.dat"), dir);
    extras.SelectedCard = ini.read_int(s, "SelectedCardNr", 0);
    data.LocalFileSystem = ini.read_bool(s, "LocalFileSystem", false);
    data.LocalFileBoot = ini.read_bool(s, "LocalFileBoot", false);
    data.UseWebServices = ini.read_bool(s, "Use Webservices", false);
    data.Url = ini.read_string(s, "URL", "");
    data.SysFileNameX = ini.read_string(s, "SYS FileNameX", "/");
    data.OsFileNameX = ini.read_string(s, "OS FileNameX", "/");
    data.DevFileNameX = ini.read_string(s, "DEV FileNameX", "/");
    data.CncPathX = with_slash(ini.read_string(s, "CNC PathX", "/"));
    // Outside startup the timeout already in data is kept.
    if (startup) data.ConnectTimeout = ini.read_int(s, "ConnectTimeout", 5);
}

// With from_frame set, the system file name in data is left alone. Otherwise the name is taken as
// stored, without the completion that ReadConnectionSettings applies.
void ReadProjectKeys(const gui::IniFile& ini, std::string_view project_file, bool from_frame,
                     bool web_mode, std::uint8_t model_code, ProjectData& data,
                     ProjectExtras& extras) {
    const std::string dir = ProjectDirectory(project_file);
    const char* s = kProjectSection;
    data.AutoSave = ini.read_bool(s, "Auto Save", false);
    if (!from_frame) data.SystemFileName = ini.read_string(s, "SYS FileName", dir + "system.dat");
    // The same model codes choose the filter for the OS image in BuildIoNames; the two must stay
    // in step.
    const std::string os_default =
        dir + ((model_code == 1 || model_code == 2) ? "ZRTOS.BTL" : "ZRMOS.ELF");
    std::string os = ini.read_string(s, "OS FileName", os_default);
    // An entry without a file part, such as "" or "sub/", falls back to the default. A bare name
    // gets the project directory except in web mode, where it is left as written.
    if (file_name_part(os).empty())
        os = os_default;
    else if (!web_mode && !has_directory(os))
        os = dir + os;
    data.OsFileName = os;
    data.LogLevel = ini.read_int(s, "Log Status Level", 2);
    data.OptionQrix5200 = ini.read_bool(s, "Option Qrix5200", false);
    data.OptionKvu = ini.read_bool(s, "Option KVU", false);
    for (std::size_t i = 0; i < kColorKeys.size(); ++i)
        data.Colors[i] = ini.read_int(s, kColorKeys[i], kColorDefaults[i]);
    for (std::size_t i = 0; i < kShowKeys.size(); ++i)
        data.Show[i] = ini.read_bool(s, kShowKeys[i], true);
    extras.SizeUsrSpec = ini.read_int(s, "SizeUsrSpec", 1000);
    extras.SelectedCard = ini.read_int(s, "SelectedCardNr", 0);
    data.LocalFileSystem = ini.read_bool(s, "LocalFileSystem", false);
    data.LocalFileBoot = ini.read_bool(s, "LocalFileBoot", false);
    data.UseWebServices = ini.read_bool(s, "Use Webservices", false);
    data.Url = ini.read_string(s, "URL", "http://localhost:10001");
    data.SysFileNameX = ini.read_string(s, "SYS FileNameX", "/usr/local/zmu/system.dat");
    data.OsFileNameX = ini.read_string(s, "OS FileNameX", "/usr/local/zmu/zrmos.elf");
    data.DevFileNameX = ini.read_string(s, "DEV FileNameX", "/dev/zmut5/c/0");
    data.CncPathX = with_slash(ini.read_string(s, "CNC PathX", "/tmp/"));
    data.ConnectTimeout = ini.read_int(s, "ConnectTimeout", 5);
}

// Reads a number written with a point or a comma. A missing key, an empty value or trailing
// characters give the default.
double ReadIniFloat(const gui::IniFile& ini, std::string_view section, std::string_view key,
                    double def) {
    const auto v = ini.value(section, key);
    if (!v) return def;
    std::string t = *v;
    // from_chars knows only the point, whatever the locale. "1,5" stops at the comma and fails the
    // end check, becomes "1.5" and passes in the second round. "1,234.5" turns into "1.234.5" and
    // fails again, so the default is returned.
    for (int attempt = 0; attempt < 2; ++attempt) {
        double d = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return d;
        // The other decimal separator.
        for (char& c : t) {
            if (c == ',') c = '.';
        }
    }
    return def;
}

std::string FormatIniFloat(double value) {
    char text[40];
    // snprintf follows the locale and may write a comma, which ReadIniFloat accepts. Fifteen
    // digits keep 0.1 as "0.1".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

namespace {

// Keys of each restorable type with their defaults, in reading order; for a type that opens at
// most one window per item, the key of the item and the number of items (a type without an item
// key and with one item opens once).
struct TypeKeys {
    // The number stored under "Window Type Enum" in the window's section.
    int type;
    // Each key is looked up by this name in the window's section, and the default is used if it is
    // missing there.
    std::vector<std::pair<const char*, const char*>> keys;
    const char* item_key = nullptr;
    int items = 0;  // 0: any number of windows
};

// Upper limits for the item numbers: axes 0 to 25 and tasks 0 to 3 can be restored.
constexpr int kRestoredAxes = 26, kRestoredTasks = 4;

// Types that are missing here, such as 0 and 3, may stand in the file but are not reopened by
// ReadDesktop. The table is built once and lives until the program ends, so find_type can hand out
// pointers into it.
const std::vector<TypeKeys>& restorable_types() {
    static const std::vector<TypeKeys> table = {
        {1,
         {{"File Name", "NONAME"},
          {"Task Number", "0"},
          {"Accept all system parameters", "0"},
          {"Compile for full system", "0"},
          {"Select DIN66025 language", "0"},
          {"remote", "0"}}},
        {2, {{"File Name", "NONAME.INI"}, {"Page Index", "0"}, {"Axis Number", "0"}}, nullptr, 1},
        {4,
         {{"File Name", "NONAME GRAPHIC"},
          {"Item x-Axis Time Unit", "0"},
          {"Item y-Axis Position Unit", "0"},
          {"Item y-Axis Mode", "0"},
          {"Display Setup Window", "1"},
          {"Show Dp/Dt", "1"},
          {"x Start Time Value", "0"},
          {"x End Time Value", "1"},
          {"y Start Position Value", "0"},
          {"y End Position Value", "1"},
          {"y Start Velocity Value", "0"},
          {"y End Velocity Value", "1"},
          {"Axis Number", "0"},
          {"Page Index", "0"}},
         "Axis Number",
         kRestoredAxes},
        {5, {{"Axis Number", "0"}}, "Axis Number", kRestoredAxes},
        {6, {{"Axis Number", "0"}}, "Axis Number", kRestoredAxes},
        {7, {{"Axis Number", "0"}, {"Page Index", "0"}}, "Axis Number", kRestoredAxes},
        {8,
         {{"Task Number", "0"}, {"Page Index", "0"}, {"Display Hex", "0"}},
         "Task Number",
         kRestoredTasks},
        {9,
         {{"Item Index", "0"},
          {"Latch to Graphic", "1"},
          {"kp", "0"},
          {"ki", "0"},
          {"kd", "0"},
          {"kpl", "0"},
          {"kfca", "0"},
          {"kfcv", "0"},
          {"jac", "0"},
          {"jvl", "0"},
          {"jtvl", "0"},
          {"tp", "0"},
          {"mcp", "0"},
          {"delay", "0"},
          {"distance", "0"},
          {"Axis Number", "0"},
          {"Page Index", "0"}},
         "Axis Number",
         kRestoredAxes},
    };
    return table;
}

const TypeKeys* find_type(int type) {
    for (const auto& t : restorable_types())
        if (t.type == type) return &t;
    return nullptr;
}

// The item a window of type `t` shows (0 for a type without an item key), or -1 when it names
// none the menus open.
int item_of(const TypeKeys& t, const DesktopWindow& w) {
    if (t.item_key == nullptr) return 0;
    const std::string text = w.key(t.item_key, "0");
    int n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a number within range: "3" is item 3, while "3x", "-1" and, for an
    // axis, "26" give -1.
    return ec == std::errc() && end == text.data() + text.size() && n >= 0 && n < t.items ? n : -1;
}

// Whether the window may open besides those `taken` (kinds and items already opened).
bool restorable(const TypeKeys& t, const DesktopWindow& w, std::set<std::pair<int, int>>& taken) {
    if (t.items == 0) return true;
    const int item = item_of(t, w);
    // The test also claims the item: emplace reports false when this type and item were taken
    // before. A second window of type 5 for axis 3 is refused, but one of type 6 for axis 3 may
    // open.
    return item >= 0 && taken.emplace(t.type, item).second;
}

}  // namespace

// Restores the frame and the windows to reopen. The current placement serves as default for what
// the file does not hold.
Desktop ReadDesktop(const gui::IniFile& ini, const FramePlacement& current) {
    Desktop d;
    d.frame = current;
    d.auto_save = ini.read_bool(kProjectSection, "Auto Save", false);
    d.frame.window_state = ini.read_int(kProjectSection, "WindowState", 0);
    // Without auto save only the window state comes from the file; position, size and windows are
    // not restored.
    if (!d.auto_save) return d;
    d.frame.top = ini.read_int(kProjectSection, "Top", current.top);
    d.frame.left = ini.read_int(kProjectSection, "Left", current.left);
    d.frame.height = ini.read_int(kProjectSection, "Height", current.height);
    d.frame.width = ini.read_int(kProjectSection, "Width", current.width);
    d.show_mouse_palette = ini.read_int(kProjectSection, "Show Mouse Palette", 1) != 0;
    // Only the window sections the file holds are read, in their order, below "Count": a
    // damaged count costs nothing, whatever its size.
    const int count = ini.read_int(kOpenWindowsSection, "Count", 0);
    // A set sorts the numbers, so windows open in the order of their numbers wherever their
    // sections stand in the file. A number missing in between does no harm.
    std::set<int> present;
    for (const std::string& name : ini.sections()) {
        // The trailing space belongs to the prefix; what follows must be a number to its last
        // character. The text OpenWindowSection builds has to match this.
        const std::string_view prefix = "Open Window ";
        if (name.size() <= prefix.size() ||
            !gui::equal_nocase(std::string_view(name).substr(0, prefix.size()), prefix))
            continue;
        int n = 0;
        const auto [end, ec] =
            std::from_chars(name.data() + prefix.size(), name.data() + name.size(), n);
        if (ec == std::errc() && end == name.data() + name.size() && n >= 0 && n < count)
            present.insert(n);
    }
    std::set<std::pair<int, int>> taken;
    for (const int n : present) {
        const std::string sec = OpenWindowSection(n);
        const TypeKeys* t = find_type(ini.read_int(sec, "Window Type Enum", 0));
        // A type that cannot be restored is passed over without counting as left out.
        if (!t) continue;
        DesktopWindow w;
        w.type = t->type;
        for (const auto& [k, def] : t->keys) w.keys.emplace_back(k, ini.read_string(sec, k, def));
        // The limit is tested first, so a window beyond it does not claim its item. Both cases
        // count in left_out, which lets the caller tell that windows are missing.
        if (d.windows.size() >= kMostDesktopWindows || !restorable(*t, w, taken)) {
            ++d.left_out;
            continue;
        }
        // The order follows the fields of Placement. The spelling of the scroll bar keys must stay
        // the same as in write_window, or saved positions are no longer found.
        w.placement = {ini.read_int(sec, "Left", 0),        ini.read_int(sec, "Top", 0),
                       ini.read_int(sec, "Width", 100),     ini.read_int(sec, "Height", 100),
                       ini.read_int(sec, "WindowState", 0), ini.read_int(sec, "HSBPostition", 0),
                       ini.read_int(sec, "VSBPostition", 0)};
        d.windows.push_back(std::move(w));
    }
    return d;
}

namespace {

void write_project_keys(gui::IniFile& ini, const std::string& file, const ProjectData& data,
                        const ProjectExtras& extras, const FramePlacement& frame) {
    const char* s = kProjectSection;
    // The section is rebuilt from nothing, so a key that is not written below does not survive a
    // save.
    ini.erase_section(s);
    ini.write_string(s, "File Name", file);
    ini.write_string(s, "Revision", kProjectRevision);
    ini.write_int(s, "WindowState", frame.window_state);
    ini.write_int(s, "Top", frame.top);
    ini.write_int(s, "Left", frame.left);
    ini.write_int(s, "Height", frame.height);
    ini.write_int(s, "Width", frame.width);
    ini.write_bool(s, "Show Mouse Palette", extras.ToolbarShown);
    ini.write_string(s, "SYS FileName", data.SystemFileName);
    ini.write_string(s, "OS FileName", data.OsFileName);
    ini.write_bool(s, "Auto Save", data.AutoSave);
    ini.write_int(s, "Log Status Level", data.LogLevel);
    ini.write_bool(s, "Option Qrix5200", data.OptionQrix5200);
    ini.write_bool(s, "Option KVU", data.OptionKvu);
    for (std::size_t i = 0; i < kColorKeys.size(); ++i)
        ini.write_int(s, kColorKeys[i], data.Colors[i]);
    // Only the order of the lines differs; each key still goes with the value of its own index.
    // Every index of the shown flags must appear here, or that flag is lost on saving.
    static constexpr int kWriteOrder[] = {0, 2, 1, 3, 4, 5, 6};  // rp, rv, dp, dv, ...
    for (int i : kWriteOrder)
        ini.write_bool(s, kShowKeys[static_cast<std::size_t>(i)],
                       data.Show[static_cast<std::size_t>(i)]);
    ini.write_int(s, "SizeUsrSpec", extras.SizeUsrSpec);
    ini.write_int(s, "SelectedCardNr", extras.SelectedCard);
    ini.write_bool(s, "LocalFileSystem", data.LocalFileSystem);
    ini.write_bool(s, "LocalFileBoot", data.LocalFileBoot);
    ini.write_bool(s, "Use Webservices", data.UseWebServices);
    ini.write_string(s, "URL", data.Url);
    ini.write_string(s, "SYS FileNameX", data.SysFileNameX);
    ini.write_string(s, "OS FileNameX", data.OsFileNameX);
    ini.write_string(s, "DEV FileNameX", data.DevFileNameX);
    ini.write_int(s, "ConnectTimeout", data.ConnectTimeout);
    // The slash is added here as well as on reading, so the stored path can take a file name
    // directly.
    ini.write_string(s, "CNC PathX", with_slash(data.CncPathX));
}

void write_window(gui::IniFile& ini, int n, const DesktopWindow& w) {
    const std::string sec = OpenWindowSection(n);
    // Removes keys of an earlier window that had this number and perhaps another type.
    ini.erase_section(sec);
    ini.write_int(sec, "Window Type Enum", w.type);
    ini.write_string(sec, "Window Type Name", WindowTypeName(w.type));
    // Type 0 keeps its number in the list but has neither keys nor a placement to store.
    if (w.type == 0) return;
    for (const auto& [k, v] : w.keys) ini.write_string(sec, k, v);
    const Placement& p = w.placement;
    ini.write_int(sec, "Left", p.left);
    ini.write_int(sec, "Top", p.top);
    ini.write_int(sec, "Width", p.width);
    ini.write_int(sec, "Height", p.height);
    ini.write_int(sec, "WindowState", p.window_state);
    ini.write_int(sec, "HSBPostition", p.hsb);
    ini.write_int(sec, "VSBPostition", p.vsb);
}

}  // namespace

// Saves the project and reports in the result which file was used, what came of it and which
// number the project window got.
ProjectWrite WriteProjectFile(const std::filesystem::path& file, const std::filesystem::path& cwd,
                              const ProjectData& data, const ProjectExtras& extras,
                              const FramePlacement& frame,
                              std::span<const DesktopWindow> windows_top_first) {
    ProjectWrite w;
    std::filesystem::path target = file;
    std::error_code ec;
    const auto dir = target.parent_path();
    // If the directory does not exist, the project goes to the default name in cwd. The caller
    // must take the name from w.file, since it may differ from the one passed in.
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) target = cwd / kNonameProject;
    w.file = target.string();
    // Tested before loading, so that a file that exists but may not be written gets its own result
    // and not a general error.
    if (std::filesystem::exists(target, ec) && ::access(target.c_str(), W_OK) != 0) {
        w.result = WriteResult::read_only;
        return w;
    }
    gui::IniFile ini;
    // The existing content is loaded first because only the sections written below are replaced;
    // others in the file are kept.
    if (!ini.load(target, &w.error)) return w;
    write_project_keys(ini, w.file, data, extras, frame);
    // Saving fewer windows than before leaves the higher numbered sections in the file.
    // ReadDesktop ignores them because it takes only numbers below this count.
    ini.write_int(kOpenWindowsSection, "Count", static_cast<int>(windows_top_first.size()));
    int n = 0;
    // Runs from the last window to the first, so the bottom one gets number 0. Of three windows,
    // index 2 goes to section 0 and index 0 to section 2; reopening by ascending number then
    // brings the top window last.
    for (std::size_t i = windows_top_first.size(); i-- > 0; ++n) {
        if (windows_top_first[i].type == 3) w.project_window_number = n;
        write_window(ini, n, windows_top_first[i]);
    }
    if (!ini.save(target, &w.error)) return w;
    w.result = WriteResult::written;
    return w;
}

// Removes one window section and leaves "Count" and the other numbers as they are, which
// ReadDesktop copes with. A section that is already gone counts as success, and the file is then
// not written. A file that is missing or cannot be loaded gives false.
bool EraseWindowSection(const std::filesystem::path& file, int n) {
    gui::IniFile ini;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || !ini.load(file)) return false;
    if (!ini.has_section(OpenWindowSection(n))) return true;
    ini.erase_section(OpenWindowSection(n));
    return ini.save(file);
}

}  // namespace zmu::ide
