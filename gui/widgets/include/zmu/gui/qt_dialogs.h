// The dialog service with Qt and the value dialogs' layout, for both GUI programs.
#pragma once

#include <QStringList>
#include <functional>

class QDialog;
class QLabel;
class QWidget;

#include "zmu/gui/dialogs.h"

namespace zmu::gui {

// Message boxes, beeps and file dialogs with Qt.
class QtDialogs : public Dialogs {
  public:
    Answer message_box(std::string_view caption, std::string_view text, MsgIcon icon,
                       Buttons buttons) override;
    void beep() override;
    std::optional<std::string> choose_file(const FileRequest& request) override;
    std::vector<std::string> choose_files(const FileRequest& request) override;
    std::optional<std::int32_t> choose_color(std::int32_t initial) override;
};

// "Text (*.x)|*.X|All (*.*)|*.*" as Qt's name filters.
QStringList QtFilters(std::string_view filter);

// Lays out a value dialog: the message label `MsgLabel` (returned in `msg`), the edit, and the
// buttons `SetBtn` "Set" (default button, runs `set`, keeps the dialog open) and `CancelBtn`
// "Cancel" (rejects).
void LayOutValueDialog(QDialog* d, QLabel*& msg, QWidget* edit, const std::function<void()>& set);
}  // namespace zmu::gui
