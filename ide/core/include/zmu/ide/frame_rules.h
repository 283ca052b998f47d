// Rules of the application frame that need no display: the caption, the menu items enabled for
// the active child window, the file-dialog filters and the per-axis window choice.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zmu::ide {

inline constexpr char kApplicationTitle[] = "AXDE - IDE for High-Performance Motion-Controllers";
inline constexpr char kSourceFilter[] =
    "QPL files (*.src, *.inc)|*.SRC;*.inc|SRC files (*.src)|*.SRC|Include Files (*.inc)|*.inc|All "
    "Files (*.*)|*.*";
inline constexpr char kGraphicFilter[] = "Graphic files (*.grf)|*.GRF|All Files (*.*)|*.*";
inline constexpr char kSystemFilter[] = "System files (*.dat)|*.DAT|All Files (*.*)|*.*";
inline constexpr char kProjectFilter[] = "Project files (*.ini)|*.INI|All Files (*.*)|*.*";

// The kinds of MDI children, numbered as the desktop sections number them.
enum class ChildKind {
    none = -1,
    other = 0,
    editor = 1,
    system_data = 2,
    project = 3,
    graph = 4,
    actual_values = 5,
    digital_outputs = 6,
    digital_inputs = 7,
    task_status = 8,
    motion = 9,
};

// "AXDE - " + file-name part + " [Online Mode]" / " [Demo Mode]".
std::string FrameCaption(std::string_view project_file, bool online);

// Enabled state of every menu item and tool button that depends on the active child.
std::vector<std::pair<std::string, bool>> MenuItemStates(ChildKind active, bool web_mode);

// True when the connection status allows talking over the link.
bool IsLinkUsable(int connection_status, bool web_mode, bool has_handle);

// The lowest item (axis or task) of 0..count-1 that no open window of the kind shows, or -1.
int LowestFreeItem(int count, const std::vector<int>& shown);

}  // namespace zmu::ide
