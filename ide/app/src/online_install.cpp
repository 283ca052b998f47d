// The frame's menu items of the online windows, their kinds for the desktop restore and the
// dialogs created once per frame.
#include <QAction>
#include <QTabWidget>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>

#include "zmu/ide/online_forms.h"

namespace zmu::ide {
namespace {

// Collects the axes per window kind, so an axis that already has a graph can still get a status
// window.
template <class Window>
std::vector<int> ShownAxes(FrameServices& frame) {
    std::vector<int> shown;
    for (ChildWindow* c : frame.ChildrenTopFirst())
        if (qobject_cast<Window*>(c)) shown.push_back(c->item());
    return shown;
}

// A new window of the kind for the lowest axis without one; none when every axis has one. The
// window opens at `size` (frame included) when that is given, else at the size it gives itself.
template <class Window>
Window* OpenForFreeAxis(FrameServices& frame, QSize size = {}) {
    // With 4 axes and windows for 0 and 2 the result is axis 1. The open windows are listed before
    // the new one is created, so it does not count itself.
    const int axis =
        LowestFreeItem(frame.session().connection.NumberOfAxes, ShownAxes<Window>(frame));
    if (axis < 0) return nullptr;
    auto* w = new Window(frame);
    frame.AddChild(w, size);
    w->SelectAxis(nullptr, axis);
    w->ConnectionChanged(nullptr);
    return w;
}

// A missing key or text that is not a number gives axis 0.
int AxisKey(const DesktopWindow& w) {
    return std::atoi(w.key("Axis Number", "0").c_str());
}

// Unlike OpenForFreeAxis() this neither adds the window to the frame nor checks for a second
// window on the axis; the window is returned to whoever called the registered function.
template <class Window>
ChildWindow* Restore(FrameServices& frame, const DesktopWindow& d) {
    auto* w = new Window(frame);
    w->SelectAxis(nullptr, AxisKey(d));
    w->ConnectionChanged(nullptr);
    return w;
}

}  // namespace

// Creates the dialog on the first call and returns the same one afterwards. This relies on the
// dialog carrying the object name "foFilterDesign" and staying a direct child of the frame widget,
// which also owns it.
TfoFilterDesign* FilterDesignDialog(FrameServices& frame) {
    QWidget& owner = frame.FrameWidget();
    if (auto* d = owner.findChild<TfoFilterDesign*>("foFilterDesign", Qt::FindDirectChildrenOnly))
        return d;
    return new TfoFilterDesign(frame, &owner);
}

void InstallOnlineWindows(FrameServices& frame) {
    FrameServices* f = &frame;
    QWidget* owner = &frame.FrameWidget();
    // An action the frame does not have is skipped. The frame widget is the context of the
    // connection, so the handler is dropped when that widget is destroyed.
    auto menu = [f, owner](const char* name, auto open) {
        if (QAction* a = f->action(name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, owner, open);
        }
    };
    menu("ShowAxisStatus", [f] { OpenForFreeAxis<TChldActualVals>(*f); });
    menu("EditDigitalOutputs", [f] { OpenForFreeAxis<TChldDigOut>(*f, QSize(420, 332)); });
    menu("ShowDigitalInputs", [f] { OpenForFreeAxis<TChldDigIn>(*f, QSize(640, 360)); });
    menu("MotionTools", [f] {
        // OpenForFreeAxis() has already called ConnectionChanged() with null; the second call,
        // with the menu action as sender, is the one that loads the edits from the system data.
        if (auto* w = OpenForFreeAxis<TChldMotion>(*f))
            w->ConnectionChanged(f->action("MotionTools"));
    });
    // Graphs do not go through OpenForFreeAxis() because their axis is set by SelectGraphAxis(),
    // with the menu action as sender.
    menu("GraphicAnalysis", [f] {
        const int axis =
            LowestFreeItem(f->session().connection.NumberOfAxes, ShownAxes<TChldGraph>(*f));
        if (axis < 0) return;
        auto* w = new TChldGraph(*f);
        f->AddChild(w);
        w->SelectGraphAxis(f->action("GraphicAnalysis"), axis);
    });
    // File > Open, Edit > Copy and Paste of a graph window; other windows answer them themselves.
    const auto for_graph = [f, owner](const char* name, auto action) {
        if (QAction* a = f->action(name))
            QObject::connect(a, &QAction::triggered, owner, [f, action] {
                if (auto* g = qobject_cast<TChldGraph*>(f->ActiveChild())) action(*g);
            });
    };
    for_graph("FileOpenItem", [](TChldGraph& g) { g.OpenGraphFile(); });
    for_graph("CopyItem", [](TChldGraph& g) { g.CopyToClipboard(); });
    for_graph("PasteItem", [](TChldGraph& g) { g.PasteFromClipboard(); });
    for_graph("PrintItem", [](TChldGraph& g) {
        QPrinter printer;
        QPrintDialog dialog(&printer, &g);
        if (dialog.exec() == QDialog::Accepted) g.PrintGraph(printer);
    });
    auto* reset = new TResetDlg(frame, owner);
    menu("ResetAxisSystem", [reset] { reset->exec(); });
    FilterDesignDialog(frame);

    frame.RegisterWindowType(
        static_cast<int>(ChildKind::actual_values),
        [f](const DesktopWindow& d) { return Restore<TChldActualVals>(*f, d); });
    frame.RegisterWindowType(static_cast<int>(ChildKind::digital_outputs),
                             [f](const DesktopWindow& d) { return Restore<TChldDigOut>(*f, d); });
    frame.RegisterWindowType(
        static_cast<int>(ChildKind::digital_inputs), [f](const DesktopWindow& d) -> ChildWindow* {
            // The cast holds because Restore<TChldDigIn> has just created exactly that type. The
            // page is set after Restore() has run ConnectionChanged(), which changes the visible
            // tabs.
            auto* w = static_cast<TChldDigIn*>(Restore<TChldDigIn>(*f, d));
            w->PGCInputStatus->setCurrentIndex(std::atoi(d.key("Page Index", "0").c_str()));
            return w;
        });
    frame.RegisterWindowType(static_cast<int>(ChildKind::motion),
                             [f](const DesktopWindow& d) -> ChildWindow* {
                                 // Motion and graph windows save more than an axis number, so they
                                 // read their own keys in restore() instead of using the Restore
                                 // template.
                                 auto* w = new TChldMotion(*f);
                                 w->restore(d);
                                 return w;
                             });
    frame.RegisterWindowType(static_cast<int>(ChildKind::graph),
                             [f](const DesktopWindow& d) -> ChildWindow* {
                                 auto* w = new TChldGraph(*f);
                                 w->restore(d);
                                 return w;
                             });
}

}  // namespace zmu::ide
