// A run's word in the frame's status bar: what a started program's start found (the position
// loops of its axes open), held until the next run, or until what it names no longer holds.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QStatusBar;

namespace zmu::ide {

// Holds `text` in `bar` until the next call: the whole text in the bar's tooltip (the bar cuts it
// at the frame's width), and shown again when a menu's tip or a closed box has cleared the bar.
// An empty text lets the bar go.
void HoldStatusWord(QStatusBar* bar, const QString& text);

// An axis whose position loop a started program found open, with its label ("0 (A1)").
struct OpenLoopAxis {
    int axis;
    std::string label;
};

// Holds the word that task `task` moves `axes` while their loops are open (OpenLoopsText).
void HoldOpenLoopWord(QStatusBar* bar, int task, const std::vector<OpenLoopAxis>& axes);

// The position loop of `axis` was closed: the held open-loop word names the axes still open, or
// goes when none is. Any other word stays.
void LoopClosed(QStatusBar* bar, int axis);

}  // namespace zmu::ide
