/*
 * Answers small questions about the main window from plain arguments alone: its caption, which
 * menu items and buttons are enabled for the active child window, whether the link can be used,
 * and which number is free.
 */
#include "zmu/ide/frame_rules.h"

#include <algorithm>

namespace zmu::ide {

std::string FrameCaption(std::string_view project_file, bool online) {
    // Only '/' separates here, so a path written with backslashes stays whole in the caption.
    const std::size_t slash = project_file.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? project_file : project_file.substr(slash + 1);
    return "AXDE - " + std::string(name) + (online ? " [Online Mode]" : " [Demo Mode]");
}

std::vector<std::pair<std::string, bool>> MenuItemStates(ChildKind active, bool web_mode) {
    using K = ChildKind;
    const bool a = active == K::editor || active == K::system_data || active == K::graph ||
                   active == K::project;
    // The second group contains the first, so a window that enables saving also enables closing
    // and arranging.
    const bool b = a || active == K::actual_values || active == K::digital_outputs ||
                   active == K::digital_inputs || active == K::task_status || active == K::motion;
    const bool editor = active == K::editor;
    const bool editor_or_graph = editor || active == K::graph;
    return {
        {"FileOpenItem", a},
        {"FileSaveItem", a},
        {"FileSaveAsItem", a},
        {"PrintItem", a},
        {"PrinterSetupItem", a},
        {"OpenBtn", a},
        {"SaveBtn", a},
        {"FileCloseItem", b},
        {"TileVertically", b},
        {"TileHorizontally", b},
        {"WindowCascadeItem", b},
        {"WindowArrangeItem", b},
        {"WindowMinimizeItem", b},
        {"FileOpenRemoteItem", a && web_mode},
        {"FileSaveRemoteAsItem", a && web_mode},
        {"CutItem", editor},
        {"CutBtn", editor},
        {"CopyItem", editor_or_graph},
        {"PasteItem", editor_or_graph},
        {"CopyBtn", editor_or_graph},
        {"PasteBtn", editor_or_graph},
        {"MIMonitor", web_mode},
    };
}

bool IsLinkUsable(int connection_status, bool web_mode, bool has_handle) {
    // These three states rule the link out in either mode; otherwise only web mode needs a handle.
    if (connection_status == 9 || connection_status == 10 || connection_status == 11) return false;
    return !web_mode || has_handle;
}

// With count 3 and shown {0, 2} the result is 1; -1 means that all are taken or count is not
// positive.
int LowestFreeItem(int count, const std::vector<int>& shown) {
    for (int i = 0; i < count; ++i)
        if (std::find(shown.begin(), shown.end(), i) == shown.end()) return i;
    return -1;
}

}  // namespace zmu::ide
