// Menus of MDI children shown in the frame's menu bar while the child is active.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace zmu::ide {

// The menu bar that holds a child window's own menus (object name "MainMenu1"). It is never
// shown inside the child: the frame's menu bar shows its menus while the child is active.
QMenuBar* ChildMenuBar(QWidget* child);

// The place of a menu among the merged menus: the frame's menus are group 0 unless set, a
// child's menus come after every frame menu of a lower or equal group and before the higher
// ones (Help is group 99, so a child's menus stand before it).
void SetMenuGroup(QMenu* menu, int group);
int MenuGroup(const QAction* menu_action);

// Keeps the frame's menu bar in step with the active MDI child: its menus are inserted when it
// becomes active and taken out when another child becomes active or it closes. While the frame
// itself is inactive (a dialog or another program in front) the menus stay.
class ChildMenuMerge : public QObject {
  public:
    ChildMenuMerge(QMenuBar* frame_bar, QMdiArea* mdi, QObject* parent);
    // The menus now merged (the child's menu actions, in their order).
    QList<QAction*> merged() const;

  private:
    void activated(QMdiSubWindow* sub);
    void merge(QWidget* child);
    void unmerge();
    bool child_open_behind(QWidget* child) const;

    QMenuBar* bar_;
    QMdiArea* mdi_;
    QPointer<QWidget> child_;
    QList<QPointer<QAction>> merged_;
};

}  // namespace zmu::ide
