// The registry of a frame's open child windows.
#include <QMdiSubWindow>

#include "zmu/ide/frame_services.h"

namespace zmu::ide {

// Pairs child windows with the MDI sub windows around them and finds either one from the other, or
// lists the children of a kind. The entries hold guarded pointers that turn null when a window is
// destroyed; add and remove sweep out entries whose child is gone.
void ChildRegistry::add(ChildWindow* child, QMdiSubWindow* frame) {
    remove(child);
    entries_.push_back({child, frame});
}

void ChildRegistry::remove(const ChildWindow* child) {
    // Entries of destroyed windows go as well.
    std::erase_if(entries_,
                  [child](const Entry& e) { return e.child.isNull() || e.child.data() == child; });
}

ChildWindow* ChildRegistry::child_in(const QMdiSubWindow* frame) const {
    // A null frame would otherwise match an entry whose sub window is already destroyed.
    if (!frame) return nullptr;
    for (const Entry& e : entries_)
        if (e.frame.data() == frame) return e.child.data();
    return nullptr;
}

QMdiSubWindow* ChildRegistry::frame_of(const ChildWindow* child) const {
    if (!child) return nullptr;
    for (const Entry& e : entries_)
        if (e.child.data() == child) return e.frame.data();
    return nullptr;
}

std::vector<ChildWindow*> ChildRegistry::of_kind(ChildKind kind) const {
    std::vector<ChildWindow*> out;
    // Tests both pointers before kind() is called, since dead entries may still await the next
    // sweep.
    for (const Entry& e : entries_)
        if (e.child && e.frame && e.child->kind() == kind) out.push_back(e.child.data());
    return out;
}

bool ChildRegistry::matches(const ChildWindow& child, ChildKind kind,
                            std::optional<std::string_view> file) {
    return child.kind() == kind && (!file || child.document_file() == *file);
}

}  // namespace zmu::ide
