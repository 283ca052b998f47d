// The rooms of child windows that a frame installs when it is built. Each adds its windows' menu
// items, their desktop restore and the dialogs it keeps once per frame; the frame knows no more
// of them than these entries.
#pragma once

#include <QSize>

namespace zmu::ide {

class FrameServices;

// The system-data editor (File > System Data) and the boot dialog (Tools > System Boot); the
// editor takes File > Open, Save, Save as and Save Remote as while it is active.
void InstallSystemDataWindows(FrameServices& frame);
// The program editor's workspace with the task status, remote browser and console windows.
void InstallEditorWindows(FrameServices& frame);
// The size a new program editor opens at (File > Text Editor), caption and borders included.
inline constexpr QSize kTextEditorSize{700, 500};
// The size the graphic analysis gives itself (File > Graphic Analysis), inside its caption and
// borders: the tallest of the windows. The frame opens with room for both.
inline constexpr QSize kGraphWindowSize{640, 520};
// The axis status, digital I/O, motion tools and graph windows, the reset and filter dialogs.
void InstallOnlineWindows(FrameServices& frame);

}  // namespace zmu::ide
