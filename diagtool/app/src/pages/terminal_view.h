// The HVC0 terminal's view: paints the screen model's cells in a fixed-pitch font, scrolls back
// through the lines that left the top, and hands typed keys to the page as the bytes a VT100
// terminal sends. Ctrl+Page Up enlarges the terminal to 240 columns and 100 rows.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <string>

#include "zmu/diag/screen.h"

namespace zmu::diag {

class TerminalView : public QAbstractScrollArea {
  public:
    TerminalView(ScreenModel& model, QWidget* parent);
    // Bytes a key sent (the page passes them to the board).
    std::function<void(const std::string&)> send;
    // Repaints when the model changed; keeps the view at the bottom unless scrolled back.
    void Refresh();
    void SetTerminalSize(int rows, int columns);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // the terminal takes Tab

  private:
    void UpdateScrollBar();
    ScreenModel& model_;
    QFont font_;
    int cell_w_ = 8, cell_h_ = 14;
};

}  // namespace zmu::diag
