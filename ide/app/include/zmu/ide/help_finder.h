// The help finder of Help > Help Topics: the help file's topics in a list, a line to find those
// that hold words, and the chosen topic's text.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "zmu/ide/help_file.h"

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace zmu::ide {

class THelpFinder : public QDialog {
    Q_OBJECT
  public:
    THelpFinder(std::vector<HelpTopic> topics, QWidget* parent);

  private:
    void Find();
    void ShowTopic();

    std::vector<HelpTopic> topics_;
    QLineEdit* find_;
    QListWidget* list_;
    QTextBrowser* text_;
};

// Reads the help file; nothing when it cannot be read or holds no topic (`error` then says why).
std::optional<std::vector<HelpTopic>> ReadHelpFile(const std::string& path, std::string& error);

}  // namespace zmu::ide
