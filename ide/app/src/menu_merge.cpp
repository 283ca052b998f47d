// Menus of MDI children shown in the frame's menu bar while the child is active.
#include "zmu/ide/menu_merge.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

namespace zmu::ide {

namespace {
constexpr char kGroupProperty[] = "menuGroup";
constexpr char kChildMenus[] = "MainMenu1";
constexpr int kChildGroupDefault = 1;  // a child menu without a group follows the frame's menus
}  // namespace

QMenuBar* ChildMenuBar(QWidget* child) {
    if (auto* bar = child->findChild<QMenuBar*>(kChildMenus, Qt::FindDirectChildrenOnly))
        return bar;
    auto* bar = new QMenuBar(child);
    bar->setObjectName(kChildMenus);
    bar->setNativeMenuBar(false);
    bar->hide();
    return bar;
}

void SetMenuGroup(QMenu* menu, int group) {
    menu->menuAction()->setProperty(kGroupProperty, group);
}

int MenuGroup(const QAction* menu_action) {
    const QVariant v = menu_action->property(kGroupProperty);
    return v.isValid() ? v.toInt() : 0;
}

ChildMenuMerge::ChildMenuMerge(QMenuBar* frame_bar, QMdiArea* mdi, QObject* parent)
    : QObject(parent), bar_(frame_bar), mdi_(mdi) {
    connect(mdi_, &QMdiArea::subWindowActivated, this, &ChildMenuMerge::activated);
}

QList<QAction*> ChildMenuMerge::merged() const {
    QList<QAction*> out;
    for (const QPointer<QAction>& a : merged_)
        if (a) out.push_back(a);
    return out;
}

void ChildMenuMerge::activated(QMdiSubWindow* sub) {
    QWidget* child = sub ? sub->widget() : nullptr;
    // No active child while the frame is in the background: the last child's menus stay.
    if (!child && child_ && child_open_behind(child_)) return;
    if (child == child_) return;
    unmerge();
    if (child) merge(child);
}

// The child is still open and only the frame has lost the focus.
bool ChildMenuMerge::child_open_behind(QWidget* child) const {
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (sub->widget() == child) return sub->isVisible() && !mdi_->isActiveWindow();
    return false;
}

void ChildMenuMerge::merge(QWidget* child) {
    child_ = child;
    const auto* menus = child->findChild<QMenuBar*>(kChildMenus, Qt::FindDirectChildrenOnly);
    if (!menus) return;
    for (QAction* menu : menus->actions()) {
        const int group =
            menu->property(kGroupProperty).isValid() ? MenuGroup(menu) : kChildGroupDefault;
        QAction* before = nullptr;
        for (QAction* own : bar_->actions()) {
            if (merged_.contains(own)) continue;
            if (MenuGroup(own) > group) {
                before = own;
                break;
            }
        }
        bar_->insertAction(before, menu);
        merged_.push_back(menu);
    }
}

void ChildMenuMerge::unmerge() {
    for (const QPointer<QAction>& a : merged_)
        if (a) bar_->removeAction(a);
    merged_.clear();
    child_ = nullptr;
}

}  // namespace zmu::ide
