// What a child window of AXDE's frame is and what it may ask of the frame: `ChildWindow`, the
// registry of the open children `ChildRegistry`, and `FrameServices`, the small interface through
// which the windows reach the frame. The windows hold a `FrameServices&`; the frame (`ParentForm`)
// implements it, so no window needs the frame's own header and the frame calls no window back.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zmu/ide/frame_rules.h"
#include "zmu/ide/project.h"

class QAction;
class QMdiSubWindow;

namespace zmu::ide {

class IdeSession;

// An MDI child that the desktop keeps: its kind, its keys and the item (axis or task) it shows.
class ChildWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ChildWindow(ChildKind kind, QWidget* parent = nullptr)
        : QWidget(parent), kind_(kind) {}
    ChildKind kind() const { return kind_; }
    virtual std::vector<std::pair<std::string, std::string>> desktop_keys() const { return {}; }
    virtual int item() const { return -1; }   // axis or task, -1 for none
    virtual void refresh_for_connection() {}  // after a connect
    // A traced program went back to an earlier line (the top of its loop): windows that show
    // what the controller recorded fetch it again.
    virtual void trace_loop_passed() {}
    // The file the window shows, empty for none: the frame finds windows by it.
    virtual std::string document_file() const { return {}; }

    // The frame's File > Open (false: the window leaves it to others), Save and Save as, and
    // Save Remote as, for the active window. Windows that answer these items themselves keep
    // the defaults, which do nothing.
    virtual bool OpenCommand() { return false; }
    virtual void SaveCommand(bool /*save_as*/) {}
    virtual void SaveRemoteAsCommand() {}
    // Content that has no file of its own yet is kept for the desktop restore in the file that
    // `next_file` names (called once per kept window).
    virtual void KeepUnnamedContent(const std::function<std::string()>& /*next_file*/) {}

    int desktop_number = 0;  // its section in the project file since the last save or restore

  private:
    ChildKind kind_;
};

// The open children of a frame with their sub-windows, in the order they were opened. A child
// enters when the frame shows it and leaves when its close is accepted (or it is destroyed).
class ChildRegistry {
  public:
    void add(ChildWindow* child, QMdiSubWindow* frame);
    void remove(const ChildWindow* child);
    ChildWindow* child_in(const QMdiSubWindow* frame) const;
    QMdiSubWindow* frame_of(const ChildWindow* child) const;
    bool contains(const ChildWindow* child) const { return frame_of(child) != nullptr; }
    // The open windows of the kind, the first opened first.
    std::vector<ChildWindow*> of_kind(ChildKind kind) const;
    // A window of `kind` that shows `file` (any file when there is none).
    static bool matches(const ChildWindow& child, ChildKind kind,
                        std::optional<std::string_view> file);

  private:
    struct Entry {
        QPointer<ChildWindow> child;
        QPointer<QMdiSubWindow> frame;
    };
    std::vector<Entry> entries_;
};

// What the child windows need of their frame.
class FrameServices {
  public:
    using WindowFactory = std::function<ChildWindow*(const DesktopWindow&)>;

    virtual IdeSession& session() = 0;
    // The frame's own window: the parent of the dialogs and helpers kept once per frame.
    virtual QWidget& FrameWidget() = 0;
    // The project file's path (the project window's Save as changes it).
    virtual std::string& project_file() = 0;
    // The open dialog's filter of OS images (it follows the model).
    virtual const std::string& os_image_filter() const = 0;

    virtual int GetConnectionStatus() const = 0;
    virtual bool IsLinkUsable() const = 0;
    virtual void ConnectController(bool sender_is_set = true) = 0;
    virtual void UpdateMenuItems() = 0;
    virtual void RestoreDesktop(bool from_frame = true) = 0;
    virtual WriteResult WriteProject() = 0;
    // A frame's menu item or tool button by its objectName; null when there is none.
    virtual QAction* action(const QString& name) const = 0;

    // Windows that the desktop restores, by type.
    virtual void RegisterWindowType(int type, WindowFactory factory) = 0;
    // Shows a child at `size` (its frame's; else the child's own size) and makes it active.
    virtual QMdiSubWindow* AddChild(ChildWindow* child, QSize size = {}) = 0;
    // Brings an open child to front.
    virtual void ActivateChild(ChildWindow* child) = 0;
    virtual ChildWindow* ActiveChild() const = 0;
    // Children from the active one (index 0) down.
    virtual std::vector<ChildWindow*> ChildrenTopFirst() const = 0;
    // The topmost open window of `kind` showing `file` (any file without one); null for none.
    virtual ChildWindow* FindChild(ChildKind kind,
                                   std::optional<std::string_view> file = std::nullopt) const = 0;
    virtual const ChildRegistry& Children() const = 0;

  protected:
    ~FrameServices() = default;
};

}  // namespace zmu::ide
