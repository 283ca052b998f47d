// The held word of a run in the frame's status bar (status_word.h). The word and, for an
// open-loop word, its task and axes live as properties of the bar, so that the editor that starts
// a run and the motion tools that close a loop reach the same word through the frame's bar alone.
#include "zmu/ide/status_word.h"

#include <QStatusBar>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "zmu/ide/program_compiler.h"

namespace zmu::ide {
namespace {

constexpr const char* kHeldWord = "heldRunWord";
constexpr const char* kHeldWordWatched = "heldRunWordWatched";
// Set only while the held word is an open-loop word: its task, axes and their labels.
constexpr const char* kOpenLoopTask = "heldOpenLoopTask";
constexpr const char* kOpenLoopAxes = "heldOpenLoopAxes";
constexpr const char* kOpenLoopLabels = "heldOpenLoopLabels";

void ForgetOpenLoops(QStatusBar* bar) {
    for (const char* name : {kOpenLoopTask, kOpenLoopAxes, kOpenLoopLabels})
        bar->setProperty(name, QVariant());
}

void HoldWord(QStatusBar* bar, const QString& text) {
    if (!bar->property(kHeldWordWatched).toBool()) {
        bar->setProperty(kHeldWordWatched, true);
        QObject::connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& now) {
            const QString held = bar->property(kHeldWord).toString();
            if (now.isEmpty() && !held.isEmpty()) bar->showMessage(held);
        });
    }
    bar->setProperty(kHeldWord, text);
    bar->setToolTip(text);
    if (text.isEmpty())
        bar->clearMessage();
    else
        bar->showMessage(text);
}

}  // namespace

void HoldStatusWord(QStatusBar* bar, const QString& text) {
    ForgetOpenLoops(bar);
    HoldWord(bar, text);
}

void HoldOpenLoopWord(QStatusBar* bar, int task, const std::vector<OpenLoopAxis>& axes) {
    QVariantList numbers;
    QStringList labels;
    std::vector<std::string> texts;
    for (const OpenLoopAxis& a : axes) {
        numbers.push_back(a.axis);
        labels.push_back(QString::fromStdString(a.label));
        texts.push_back(a.label);
    }
    HoldWord(bar, axes.empty() ? QString() : QString::fromStdString(OpenLoopsText(task, texts)));
    ForgetOpenLoops(bar);
    if (axes.empty()) return;
    bar->setProperty(kOpenLoopTask, task);
    bar->setProperty(kOpenLoopAxes, numbers);
    bar->setProperty(kOpenLoopLabels, labels);
}

void LoopClosed(QStatusBar* bar, int axis) {
    if (bar == nullptr || !bar->property(kOpenLoopTask).isValid()) return;
    const QVariantList numbers = bar->property(kOpenLoopAxes).toList();
    const QStringList labels = bar->property(kOpenLoopLabels).toStringList();
    std::vector<OpenLoopAxis> still_open;
    for (qsizetype i = 0; i < numbers.size() && i < labels.size(); ++i)
        if (numbers[i].toInt() != axis)
            still_open.push_back({numbers[i].toInt(), labels[i].toStdString()});
    HoldOpenLoopWord(bar, bar->property(kOpenLoopTask).toInt(), still_open);
}

}  // namespace zmu::ide
