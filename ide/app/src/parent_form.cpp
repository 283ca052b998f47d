// The MDI frame: menus, tool bar, status bar, connection, caption, desktop and recent projects.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOption>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "zmu/ide/forms.h"
#include "zmu/ide/help_finder.h"
#include "zmu/ide/menu_merge.h"
#include "zmu/ide/window_rooms.h"

namespace zmu::ide {

namespace {

// Closes a child through its sub-window; the frame sees each close (`closing`, before the child
// is asked) and each close the child accepted (`closed`).
class ChildFrame : public QMdiSubWindow {
  public:
    using Handler = std::function<void(ChildWindow*)>;
    // setWidget makes this frame the child's parent, so elsewhere child->parentWidget() is the
    // frame, and closing or reading the geometry of a child is done through it.
    ChildFrame(ChildWindow* child, Handler closing, Handler closed)
        : child_(child), closing_(std::move(closing)), closed_(std::move(closed)) {
        setWidget(child);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(child->windowTitle());
        setObjectName(child->objectName() + "Frame");
    }

  protected:
    void closeEvent(QCloseEvent* e) override {
        closing_(child_);
        QMdiSubWindow::closeEvent(e);
        // The base handler asks the child to close and leaves the event ignored when the child
        // refuses, so `closed` runs on an accepted close only. The child still exists then,
        // because WA_DeleteOnClose defers the deletion to the event loop.
        if (e->isAccepted()) closed_(child_);
    }

  private:
    ChildWindow* child_;
    Handler closing_;
    Handler closed_;
};

// The program's own icon, drawn: a blue square with a white motion curve and the letter "A".
QIcon ApplicationIcon() {
    QIcon icon;
    // All measures are fractions of the size, so the three pixmaps show the same picture: at 32
    // pixels the corner radius is about 5.3 and the curve's pen about 2.7 wide.
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1f, 0x4e, 0x9a));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setPen(QPen(Qt::white, size / 12.0));
        QPainterPath curve;
        curve.moveTo(size * 0.12, size * 0.82);
        // Each control point has the height of the end point next to it, so the curve leaves and
        // arrives horizontally and forms an S from bottom left to top right.
        curve.cubicTo(size * 0.45, size * 0.82, size * 0.55, size * 0.18, size * 0.88, size * 0.18);
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(size / 2);
        p.setFont(f);
        p.setPen(QColor(0xff, 0xd0, 0x40));
        p.drawText(QRectF(0, 0, size * 0.6, size * 0.6), Qt::AlignCenter, "A");
        // Painting must end before the pixmap is handed to the icon; the painter itself lives
        // until the end of the loop body.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Plain line drawings of the three edit actions, for desktops without an icon theme.
void DrawEditGlyph(QPainter& p, char which) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    p.setBrush(Qt::white);
    switch (which) {
        case 'x':  // scissors: two blades crossing above two finger rings
            p.drawLine(QPointF(4, 1), QPointF(11, 10));
            p.drawLine(QPointF(12, 1), QPointF(5, 10));
            p.drawEllipse(QPointF(4, 12.5), 2.5, 2.5);
            p.drawEllipse(QPointF(12, 12.5), 2.5, 2.5);
            break;
        case 'c':  // two overlapping pages
            p.drawRect(QRectF(1.5, 1.5, 8, 10));
            p.drawRect(QRectF(6.5, 4.5, 8, 10));
            break;
        default:  // a clipboard with its clip and a page on it
            // Board, clip and page are painted in this order because each covers part of what was
            // drawn before it.
            p.setBrush(QColor(0xc8, 0x9a, 0x5a));
            p.drawRect(QRectF(2.5, 2.5, 11, 12.5));
            p.setBrush(QColor(0x90, 0x90, 0x90));
            p.drawRect(QRectF(5.5, 1, 5, 3));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5, 6, 7, 7.5));
            break;
    }
}

// A tool button's icon: the desktop theme's icon of that name, else Qt's own standard icon, else
// (the edit actions, which Qt has no icons for) a drawing of the action.
QIcon ToolIcon(const QStyle* style, const char* theme, QStyle::StandardPixmap fallback,
               char glyph) {
    QIcon themed = QIcon::fromTheme(theme);
    // Second try under the symbolic name, for example "edit-cut-symbolic" after "edit-cut".
    if (themed.isNull()) themed = QIcon::fromTheme(QString(theme) + "-symbolic");
    if (!themed.isNull()) return themed;
    // A glyph of 0 selects Qt's standard icon. The edit buttons have a glyph, so the SP_CustomBase
    // in their table rows is a mere placeholder that is not looked up.
    if (!glyph) return style->standardIcon(fallback);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawEditGlyph(p, glyph);
    p.end();
    return QIcon(pm);
}

// The lengths of `n` tiles along `room`, each at least its `least` (a window's smallest size in
// that direction): equal shares where they fit, a window that needs more gets its least and the
// others share the rest. When the least lengths together exceed the room, each tile has its least.
std::vector<int> TileLengths(int room, const std::vector<int>& least) {
    const std::size_t n = least.size();
    std::vector<bool> at_least(n, false);  // tiles held at their least length
    int share = 0;
    // Each round shares the room left by the held tiles and holds those whose least exceeds the
    // share; holding one shrinks the share of the others, hence the repetition. With room 1000 and
    // least lengths 600, 200, 100 the first share is 333, so the 600 is held; the next share is
    // 400 / 2 = 200, nobody needs more, and the result is 600, 200, 200. Every round but the last
    // holds at least one more tile, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        int left = room;
        int sharing = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (at_least[i])
                left -= least[i];
            else
                ++sharing;
        }
        // Every tile is held, or there are none: without this exit the next line would divide by
        // zero. The share is not used for held tiles.
        if (sharing == 0) break;
        // The held lengths can already exceed the room; the share is then 0 rather than negative,
        // and the remaining tiles with a positive least are held in turn. The division drops the
        // remainder, so a few pixels may stay free at the far edge.
        share = std::max(left, 0) / sharing;
        for (std::size_t i = 0; i < n; ++i) {
            if (at_least[i] || least[i] <= share) continue;
            at_least[i] = true;
            changed = true;
        }
    }
    std::vector<int> length(n);
    for (std::size_t i = 0; i < n; ++i) length[i] = at_least[i] ? least[i] : share;
    return length;
}

// Tiles the open, not minimized windows side by side (columns) or one above the other (rows),
// each at least as wide (tall) as its contents need: a window is never cut below its smallest
// size. Tiles that together need more than the area overlap at its far edge.
void TileWindows(QMdiArea* mdi, bool columns) {
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : mdi->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized()) shown.push_back(w);
    // Nothing to tile, for example when all windows are minimized.
    if (shown.isEmpty()) return;
    const QRect area = mdi->viewport()->rect();
    std::vector<int> least;
    for (QMdiSubWindow* w : shown) {
        // A maximized window goes back to its normal state first, so that it can take the geometry
        // of its tile.
        if (w->isMaximized()) w->showNormal();
        // Either the layout's hint or an explicitly set minimum can be the stricter one, so the
        // larger of the two counts, separately for width and height.
        const QSize smallest = w->minimumSizeHint().expandedTo(w->minimumSize());
        least.push_back(columns ? smallest.width() : smallest.height());
    }
    const int room = columns ? area.width() : area.height();
    const std::vector<int> lengths = TileLengths(room, least);
    int at = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int length = lengths[static_cast<std::size_t>(i)];
        // A tile that would pass the far edge is pulled back. With room 300 and two lengths of 200
        // the second starts at min(200, 100) = 100 and overlaps the first by 100. A tile longer
        // than the whole room starts at 0.
        const int start = std::max(0, std::min(at, room - length));
        if (columns)
            shown[i]->setGeometry(start, 0, length, area.height());
        else
            shown[i]->setGeometry(0, start, area.width(), length);
        at += length;
    }
}

// Lines the minimized windows up along the bottom edge, left to right.
void ArrangeIcons(QMdiArea* mdi) {
    const QRect area = mdi->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* w : mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized()) continue;
        const QSize size = w->size();
        // The height is each window's own, so that bars of different heights still share the
        // bottom edge.
        w->move(x, area.height() - size.height());
        x += size.width();
    }
}

}  // namespace

// The frame's size for a window area of `area` (a child window's size includes its caption and
// borders), within the screen's free area: an estimate before the frame is laid out, made exact
// at its first show (showEvent).
QSize ParentForm::FrameSizeFor(QSize area) const {
    // The area's frame is drawn on both sides, hence twice its width. The tool bar is not part of
    // the sum; showEvent adds whatever the window area still lacks.
    const int area_frame = 2 * mdi_->frameWidth();
    return WithinScreen(QSize(area.width() + area_frame, area.height() + area_frame +
                                                             menuBar()->sizeHint().height() +
                                                             statusBar()->sizeHint().height()));
}

// The room of the largest window a menu item opens: a new editor, or the graphic analysis with
// the caption and borders a child window gets around its inside.
QSize ParentForm::LargestWindowRoom() const {
    QStyleOptionTitleBar title;
    title.initFrom(this);
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, this);
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    // expandedTo takes the larger width and the larger height separately, so the result can hold
    // either window though it may have the size of neither. Only the graph size gets caption and
    // borders added; the editor size is used as it stands.
    return kTextEditorSize.expandedTo(kGraphWindowSize + QSize(2 * border, caption + border));
}

// Limits width and height independently to the primary screen's available area. Without a screen
// the size is returned unchanged.
QSize ParentForm::WithinScreen(QSize size) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    return size;
}

// At the first show, unless a desktop placed the frame: it grows until its window area holds a new
// editor at its own size (the bars' heights are known only now).
void ParentForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events also arrive later, for instance after the frame was hidden, so shown_ limits the
    // correction to the first one and leaves a size the user chose alone. A frame placed by
    // RestoreDesktop keeps the size from the project file.
    if (shown_ || placed_by_desktop_) return;
    shown_ = true;
    const QSize area = mdi_->viewport()->size();
    const QSize room = LargestWindowRoom();
    // Each direction is clamped at 0, so the frame can only ask for more: a window area of 900 by
    // 600 with a needed room of 1000 by 500 gives 100 by 0.
    const QSize missing(std::max(0, room.width() - area.width()),
                        std::max(0, room.height() - area.height()));
    if (missing.width() > 0 || missing.height() > 0) resize(WithinScreen(size() + missing));
}

// The order of the steps matters: the MDI area must exist before the menus, which connect to it,
// and before the frame size, which reads its border; the connection settings must be read before
// the controller is connected. An empty project_file selects the startup project from the
// settings, any other is made absolute.
ParentForm::ParentForm(IdeSession& session, const std::string& project_file) : session_(session) {
    setObjectName("ParentForm");
    setWindowTitle("AXDE");
    setWindowIcon(ApplicationIcon());
    // The application-wide icon is set only where none exists yet, so an icon chosen earlier is
    // kept.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon());
    QApplication::setApplicationDisplayName({});
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("MdiArea");
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    // The controller's identification stays beside the menu hints, which use the message area.
    ControllerInfo_ = new QLabel(bar);
    ControllerInfo_->setObjectName("ControllerInfo");
    bar->addWidget(ControllerInfo_, 1);
    setStatusBar(bar);
    // Fills actions_, on which the look-ups by name in UpdateMenuItems and ShowRecentProjects
    // depend.
    build_menus();
    // Until a desktop places it, the frame opens with room for its largest window at that
    // window's own size, so that a new editor shows whole, its status line included.
    resize(FrameSizeFor(LargestWindowRoom()));
    new ChildMenuMerge(menuBar(), mdi_, this);  // the active child's menus join the menu bar

    about_ = new TAboutDlg(session_, this);
    log_dialog_ = new TLogStatusDlg(session_.log, this);
    conf_err_ = new TConfErrDlg(session_, this);
    int_val_ = new TIntValDlg(session_, this);
    dbl_val_ = new TDblValDlg(session_, this);
    // The three installers run after build_menus, so the menu items that start disabled can
    // already be found by name.
    InstallSystemDataWindows(*this);
    InstallEditorWindows(*this);  // program editor, task status, remote files and console
    InstallOnlineWindows(*this);

    tiShowErrors.setObjectName("tiShowErrors");
    // Connection errors are shown from this timer and not from within the connection attempt.
    // ConnectController starts it when error bits are pending, and its handler stops it when none
    // are left.
    tiShowErrors.setInterval(100);
    connect(&tiShowErrors, &QTimer::timeout, this, &ParentForm::tiShowErrorsTimer);
    // The menu states depend on the kind of the active child, so they are computed again at each
    // activation.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateMenuItems(); });
    // The callback captures this frame while the session is only held by reference, so the
    // destructor has to take it back.
    session_.connection.on_status_change = [this] { UpdateCaption(); };

    // FormCreate
    session_.connection.ConnectDone = 0;
    HelpFile = (QCoreApplication::applicationDirPath() + "/" + kHelpFileName).toStdString();
    DesktopUpkeep = true;
    // ProjectFile is absolute and normalized when it comes from the argument, so it does not
    // depend on a later change of the current directory.
    ProjectFile = project_file.empty()
                      ? StartupProjectFile(session_.settings, std::filesystem::current_path())
                      : std::filesystem::absolute(project_file).lexically_normal().string();
    gui::IniFile ini;
    // When the file cannot be loaded, the project settings in the session stay as they are and the
    // connection is attempted with them.
    if (ini.load(ProjectFile))
        ReadConnectionSettings(ini, ProjectFile, true, session_.project, session_.extras);
    ConnectController(true);
    UpdateMenuItems();
}

ParentForm::~ParentForm() {
    // The session is not owned by the frame; a later status change would otherwise call into a
    // destroyed object.
    session_.connection.on_status_change = nullptr;
    // Deleting sub-windows can activate others, which would run UpdateMenuItems during the
    // teardown.
    disconnect(mdi_, nullptr, this, nullptr);
    closing_ = true;
    // Deleting sends no close event, so no section is erased from the project file. It is done
    // here because the base class would delete the remaining children only after this class's
    // members, the registry among them, are gone.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;  // without their close handling
}

// Creates a menu action and files it in actions_ under its object name. That name is the key for
// action(), the tool bar targets and the menu states, so it must be unique: a second action of the
// same name would replace the first in the map. The action is returned so that the caller can
// connect or disable it in the same statement.
QAction* ParentForm::item(QMenu* menu, const char* name, const char* caption,
                          const QKeySequence& key, const char* hint) {
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (hint) a->setStatusTip(QString::fromUtf8(hint));
    actions_[name] = a;
    return a;
}

// Gives null for an unknown name, without adding an entry to the map as operator[] would.
QAction* ParentForm::action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Builds the menus first and the tool bar last, because each button is connected to a menu action
// that must already be in actions_. Items that get no connection here can still be reached by name
// through action().
void ParentForm::build_menus() {
    auto* menus = menuBar();
    menus->setObjectName("MainMenu1");
    QMenu* file = menus->addMenu("&File");
    file->setObjectName("FileMenu");
    file->setStatusTip("Dateibefehle");
    // The argument 0 asks for the file; the LastFile items pass 1 and up, the number of the recent
    // project.
    connect(item(file, "FileOpenItem", "&Open", {}, "Existierende Datei öffnen"),
            &QAction::triggered, this, [this] { FileOpenItemClick(0); });
    // Closing the sub-window and not the child makes the close pass through ChildFrame, which
    // keeps the project file and the registry up to date.
    connect(item(file, "FileCloseItem", "&Close", {}, "Aktuelle Datei schließen"),
            &QAction::triggered, this, [this] { mdi_->closeActiveSubWindow(); });
    connect(item(file, "FileSaveItem", "&Save", {}, "Aktuelle Datei speichern"),
            &QAction::triggered, this, &ParentForm::FileSaveItemClick);
    connect(item(file, "FileSaveAsItem", "Save &as...", {}, "Aktuelle Datei speichern unter..."),
            &QAction::triggered, this, &ParentForm::FileSaveAsItemClick);
    file->addSeparator();
    // The recent project items are created once, blank and hidden, to hold their place in the
    // menu. ShowRecentProjects fills in the texts later, and each handler keeps its own copy of n.
    for (int n = 1; n <= kRecentProjects; ++n) {
        const QByteArray name = "LastFile" + QByteArray::number(n);
        QAction* a = item(file, name.constData(), "");
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, n] { FileOpenItemClick(n); });
    }
    file->addSeparator();
    item(file, "FileOpenRemoteItem", "Open Remote");
    connect(item(file, "FileSaveRemoteAsItem", "Save Remote as..."), &QAction::triggered, this,
            [this] {
                if (ChildWindow* active = ActiveChild()) active->SaveRemoteAsCommand();
            });
    file->addSeparator();
    // Windows of later parts of the environment: present, disabled until they exist.
    item(file, "SystemDatas", "System &Data", QKeySequence("Ctrl+S"))->setEnabled(false);
    item(file, "TextEditor", "&Text Editor", QKeySequence("Ctrl+E"))->setEnabled(false);
    item(file, "GraphicAnalysis", "&Graphic Analysis", QKeySequence("Ctrl+G"))->setEnabled(false);
    QMenu* dialogs = file->addMenu("Dialog Functions");
    dialogs->setObjectName("DialogFunctions");
    item(dialogs, "ShowAxisStatus", "Show Axis &Status", QKeySequence("Shift+F2"))
        ->setEnabled(false);
    item(dialogs, "ShowDigitalInputs", "Show Digital &Inputs / Status", QKeySequence("Shift+F3"))
        ->setEnabled(false);
    item(dialogs, "EditDigitalOutputs", "Edit Digital &Outputs", QKeySequence("Shift+F4"))
        ->setEnabled(false);
    item(dialogs, "ShowCNCTaskStatus1", "Show &CNC Task Status", QKeySequence("Shift+F5"))
        ->setEnabled(false);
    item(dialogs, "MIMonitor", "&Monitor", QKeySequence("Shift+F6"));
    item(file, "MotionTools", "&Motion Tools", QKeySequence("Ctrl+M"))->setEnabled(false);
    connect(item(file, "ProjectParameter", "Pr&oject Parameter", QKeySequence("Ctrl+P")),
            &QAction::triggered, this, &ParentForm::ShowProjectWindow);
    item(file, "PrintItem", "&Print");
    connect(item(file, "PrinterSetupItem", "P&rinter Setup"), &QAction::triggered, this, [this] {
        QPrinter printer;
        QPrintDialog PrinterSetupDialog(&printer, this);
        PrinterSetupDialog.setObjectName("PrinterSetupDialog");
        PrinterSetupDialog.exec();
    });
    file->addSeparator();
    connect(item(file, "FileExitItem", "&Exit", {}, "Anwendung beenden"), &QAction::triggered, this,
            &QWidget::close);

    QMenu* edit = menus->addMenu("&Edit");
    edit->setObjectName("EditMenu");
    item(edit, "CutItem", "&Ausschneiden", {}, "In die Zwischenablage verschieben");
    item(edit, "CopyItem", "&Kopieren", {}, "In die Zwischenablage kopieren");
    item(edit, "PasteItem", "&Einfügen", {}, "Aus der der Zwischenablage einfügen");

    window_menu_ = menus->addMenu("&Window");
    window_menu_->setObjectName("WindowMenu");
    window_menu_->setStatusTip("Befehle zum Anordnen von Fenstern");
    // "Vertically" means columns: the windows stand side by side at full height. "Horizontally"
    // passes false and stacks them at full width.
    connect(item(window_menu_, "TileVertically", "&Tile Vertically", {},
                 "Fenster nicht überlappend anordnen"),
            &QAction::triggered, this, [this] { TileWindows(mdi_, true); });
    connect(item(window_menu_, "TileHorizontally", "Tile &Horizontally", {},
                 "Fenster nicht überlappend anordnen"),
            &QAction::triggered, this, [this] { TileWindows(mdi_, false); });
    connect(item(window_menu_, "WindowCascadeItem", "&Cascade", {}, "Fenster überlappend anordnen"),
            &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
    connect(item(window_menu_, "WindowArrangeItem", "&Arrange Symbols", {},
                 "Fenstersymbole am unteren Rand des Hauptfensters anordnen"),
            &QAction::triggered, this, [this] { ArrangeIcons(mdi_); });
    connect(item(window_menu_, "WindowMinimizeItem", "&Minimize", {}, "Alle Fenster verkleinern"),
            &QAction::triggered, this, [this] {
                auto list = mdi_->subWindowList(QMdiArea::CreationOrder);
                // The test sees i before the decrement, so the body runs from size - 1 down to 0
                // and not at all for an empty list.
                for (auto i = list.size(); i-- > 0;) list[i]->showMinimized();
            });
    window_menu_->addSeparator();
    // The window entries are rebuilt each time the menu opens, so nothing has to follow windows
    // that open, close or change their title in between.
    connect(window_menu_, &QMenu::aboutToShow, this, &ParentForm::fill_window_menu);

    QMenu* view = menus->addMenu("&View");
    view->setObjectName("ViewMenu");
    QAction* palette_item = item(view, "MousePalette", "&Mouse Palette");
    palette_item->setCheckable(true);
    connect(palette_item, &QAction::triggered, this, &ParentForm::MousePaletteClick);

    QMenu* tools = menus->addMenu("&Tools");
    tools->setObjectName("ToolsMenu");
    item(tools, "SystemBoot1", "&System Boot ...")->setEnabled(false);
    item(tools, "ResetAxisSystem", "&Reset Axis / System ...")->setEnabled(false);
    connect(item(tools, "ShowConfigErrors", "S&how Configuration Errors ..."), &QAction::triggered,
            this, [this] { conf_err_->exec(); });
    connect(item(tools, "ShowLogMessages", "Show Log Messages ..."), &QAction::triggered, this,
            [this] { log_dialog_->exec(); });
    connect(item(tools, "RestartAllCNCTasks", "R&estart all CNC-Tasks"), &QAction::triggered, this,
            [this] { tasks_command(true); });
    connect(item(tools, "StopAllCNCTasks", "S&top all CNC-Tasks"), &QAction::triggered, this,
            [this] { tasks_command(false); });
    item(tools, "TraceallCNCTasks", "Tr&ace all CNC-Tasks");
    item(tools, "StopTraceallCNCTasks", "St&op Trace all CNC-Tasks");

    QMenu* help = menus->addMenu("&Help");
    help->setObjectName("HelpMenu");
    SetMenuGroup(help, 99);  // stays last when a child's menus join the bar
    connect(item(help, "HelpTopics", "&Help Topics", {}, "Hilfethemen"), &QAction::triggered, this,
            [this] { ShowHelpTopics(); });
    connect(item(help, "HelpAboutItem", "&About"), &QAction::triggered, this,
            [this] { about_->exec(); });

    MainToolBar = addToolBar("MainToolBar");
    MainToolBar->setObjectName("MainToolBar");
    struct Btn {
        const char* name;
        const char* hint;
        const char* target;
        const char* theme;
        QStyle::StandardPixmap icon;
        char glyph;  // drawn when neither the theme nor Qt has an edit icon
    } buttons[] = {
        {"OpenBtn", "Open", "FileOpenItem", "document-open", QStyle::SP_DialogOpenButton, 0},
        {"SaveBtn", "Save", "FileSaveItem", "document-save", QStyle::SP_DialogSaveButton, 0},
        {"CutBtn", "Cut", "CutItem", "edit-cut", QStyle::SP_CustomBase, 'x'},
        {"CopyBtn", "Copy", "CopyItem", "edit-copy", QStyle::SP_CustomBase, 'c'},
        {"PasteBtn", "Paste", "PasteItem", "edit-paste", QStyle::SP_CustomBase, 'v'},
        {"ExitBtn", "Exit", "FileExitItem", "application-exit", QStyle::SP_DialogCloseButton, 0},
    };
    for (const auto& b : buttons) {
        QAction* a = MainToolBar->addAction(ToolIcon(style(), b.theme, b.icon, b.glyph), b.hint);
        a->setObjectName(b.name);
        a->setToolTip(b.hint);
        // The other buttons start disabled. Being registered in actions_ below, they can be
        // switched by UpdateMenuItems like the menu items.
        a->setEnabled(std::string(b.name) == "ExitBtn");
        // The target must be the name of an action created above: for an unknown name operator[]
        // would add a null entry and the connection would have no receiver.
        QAction* target = actions_[b.target];
        // A button triggers its menu action instead of having a handler of its own, so whatever is
        // connected to the menu item also serves the button.
        connect(a, &QAction::triggered, target, &QAction::trigger);
        actions_[b.name] = a;
    }
}

// Passes the connection's status, web mode and handle to the free function of the same name. The
// qualified call is needed because the member hides that function here.
bool ParentForm::IsLinkUsable() const {
    const auto& c = session_.connection;
    return zmu::ide::IsLinkUsable(c.ConnectionStatus, c.WebMode, c.handle != nullptr);
}

// The caption is derived from the project file and the online state, so it has to be set again
// when either changes.
void ParentForm::UpdateCaption() {
    setWindowTitle(QString::fromStdString(
        FrameCaption(ProjectFile, session_.connection.ConnectionStatus == kOnline)));
}

// after_connect is handed over as a callback, so the connection decides when it runs. Error bits
// left by the attempt start the timer that reports them.
void ParentForm::ConnectController(bool sender_is_set) {
    session_.connection.ConnectController(sender_is_set, [this] { after_connect(); });
    if (session_.connection.PendingErrors) tiShowErrors.start();
    update();
}

// Brings everything that depends on the controller into line with the connection: caption, I/O
// names, identification and child windows, in this order, so that the children are refreshed after
// the names were rebuilt. RestoreDesktop calls it too, without connecting. The identification is
// read with strnlen, so it may fill its array without a terminating zero.
void ParentForm::after_connect() {
    auto& c = session_.connection;
    UpdateCaption();
    IoContext ctx;
    ctx.model_code = c.ModelCode;
    ctx.number_of_axes = c.NumberOfAxes;
    ctx.option_kvu = session_.project.OptionKvu;
    ctx.option_qrix5200 = session_.project.OptionQrix5200;
    // The controller is asked only while online and only when the model code has one of the bits
    // 0, 2, 4 or 5 set: 0x10 & 0x35 is 0x10 and passes, 0x0A & 0x35 is 0 and does not. If the call
    // reports an error, io_counts keeps its initial value.
    if (c.ConnectionStatus == kOnline && (c.ModelCode & 0x35)) {
        std::int32_t counts = 0;
        if (session_.host->rdNumDigIO(c.call_handle(), &counts) == 0)
            ctx.io_counts = static_cast<std::uint32_t>(counts);
    }
    BuildIoNames(session_.io_names, ctx);
    // The controller's identification while online.
    if (c.ConnectionStatus == kOnline)
        ControllerInfo_->setText(
            QString::fromLatin1(c.OsInfo.text, static_cast<qsizetype>(
                                                   strnlen(c.OsInfo.text, sizeof c.OsInfo.text))) +
            QString(", %1 axes").arg(c.NumberOfAxes));
    else
        ControllerInfo_->clear();
    OsImageFilter = session_.io_names.OsImageFilter;
    // The loop runs over a copied list, so windows can be closed and leave the registry along the
    // way.
    for (ChildWindow* w : ChildrenTopFirst()) {
        // This relies on the order of the ChildKind values: graph and the kinds after it belong to
        // an axis, except the task status, which belongs to a task.
        const bool per_axis = w->kind() >= ChildKind::graph && w->kind() != ChildKind::task_status;
        // Item numbers count from 0: with 2 axes the windows of axes 0 and 1 stay and that of axis
        // 2 is closed, while a task status window may have item 0 to 3 whatever the number of
        // axes.
        const int limit = w->kind() == ChildKind::task_status ? 4 : c.NumberOfAxes;
        if ((per_axis || w->kind() == ChildKind::task_status) && w->item() >= limit) {
            // Closes the ChildFrame, so the usual close handling applies, including the removal of
            // the window's section while DesktopUpkeep is set.
            w->parentWidget()->close();
        } else {
            w->refresh_for_connection();
        }
    }
}

void ParentForm::tiShowErrorsTimer() {
    auto& pending = session_.connection.PendingErrors;
    if (pending & 1) {
        // The bit is cleared before the box opens. If the timer ticks again while the box is open,
        // the same warning is not raised a second time.
        pending &= ~1;
        session_.dialogs.message_box("!!! AXDE - Warning !!!",
                                     std::string(kConfigErrorBoxText) + "\n\n" + kConfigErrorCause +
                                         "\n" + kConfigErrorRemedy,
                                     gui::MsgIcon::warning);
    }
    if (pending & 2) {
        pending &= ~2;
        session_.dialogs.message_box("!!! AXDE - Warning !!!",
                                     "Error Bit in IFS-Register detected! -> [File][Dialog "
                                     "Functions][Show Digital Inputs][Interface Status]",
                                     gui::MsgIcon::warning);
    }
    // Runs after both checks, so the timer keeps ticking as long as a bit is pending, including
    // one set in the meantime.
    if (pending == 0) tiShowErrors.stop();
}

// The help finder over the help file's topics, one at a time; a file that cannot be read is said.
void ParentForm::ShowHelpTopics() {
    if (help_finder_ == nullptr) {
        std::string error;
        auto topics = ReadHelpFile(HelpFile, error);
        // On a failed read no finder is created, so the next call tries the file again.
        if (!topics) {
            session_.dialogs.message_box("Error", error, gui::MsgIcon::error);
            return;
        }
        help_finder_ = new THelpFinder(std::move(*topics), this);
        help_finder_->setAttribute(Qt::WA_DeleteOnClose);
    }
    help_finder_->show();
    // An already open finder may be behind other windows; it is raised and activated like a new
    // one.
    help_finder_->raise();
    help_finder_->activateWindow();
}

// Starts or stops tasks 0 to 3 one after the other and does nothing unless the controller is
// online. The results of the calls are not evaluated, so a task that fails does not keep the
// others from their turn.
void ParentForm::tasks_command(bool start) {
    auto& c = session_.connection;
    if (c.ConnectionStatus != kOnline) return;
    for (int task = 0; task < 4; ++task) {
        if (start)
            session_.host->startcnct(c.call_handle(), task);
        else
            session_.host->stopcnct(c.call_handle(), task);
    }
}

// Item n shows list entry n - 1. Items without an entry stay hidden, so a short list leaves no
// blank lines in the menu. The actions are used without a null check because build_menus created
// one for each number.
void ParentForm::ShowRecentProjects() {
    const auto list = ReadRecentProjects(session_.settings);
    for (int n = 1; n <= kRecentProjects; ++n) {
        QAction* a = action(QString("LastFile%1").arg(n));
        a->setText(QString::fromStdString(list[static_cast<std::size_t>(n - 1)]));
        a->setVisible(!list[static_cast<std::size_t>(n - 1)].empty());
    }
}

void ParentForm::HideRecentProjects() {
    for (int n = 1; n <= kRecentProjects; ++n)
        action(QString("LastFile%1").arg(n))->setVisible(false);
}

ChildWindow* ParentForm::ActiveChild() const {
    return children_.child_in(mdi_->activeSubWindow());
}

// Qt's stacking order lists the topmost window last, so the list is walked backwards. Sub-windows
// without a registered child are left out.
std::vector<ChildWindow*> ParentForm::ChildrenTopFirst() const {
    std::vector<ChildWindow*> out;
    const auto list = mdi_->subWindowList(QMdiArea::StackingOrder);
    for (auto i = list.size(); i-- > 0;)
        if (ChildWindow* c = children_.child_in(list[i])) out.push_back(c);
    return out;
}

// The search goes from the top down, so among several matching windows the one nearest the user is
// found.
ChildWindow* ParentForm::FindChild(ChildKind kind, std::optional<std::string_view> file) const {
    for (ChildWindow* c : ChildrenTopFirst())
        if (ChildRegistry::matches(*c, kind, file)) return c;
    return nullptr;
}

void ParentForm::ActivateChild(ChildWindow* child) {
    if (QMdiSubWindow* sub = children_.frame_of(child)) mdi_->setActiveSubWindow(sub);
}

TChldProject* ParentForm::ProjectWindow() const {
    // A closed window is deleted only later by the event loop but leaves the registry at once.
    // Asking the registry keeps a window that is on its way out from being used again.
    return children_.contains(project_) ? project_.data() : nullptr;
}

// Runs at each change of the active window; with none active the kind is `none`. Names without an
// action are passed over. The recent projects are listed only while the project window is active,
// matching FileOpenItemClick, which opens them only from there.
void ParentForm::UpdateMenuItems() {
    ChildWindow* active = ActiveChild();
    const ChildKind kind = active ? active->kind() : ChildKind::none;
    for (const auto& [name, enabled] : MenuItemStates(kind, session_.connection.WebMode))
        if (QAction* a = action(QString::fromStdString(name))) a->setEnabled(enabled);
    if (kind == ChildKind::project) {
        session_.connection.ConnectDone = 0;  // the project window's commands connect anew
        ShowRecentProjects();
    } else {
        HideRecentProjects();
    }
}

// Puts the child into a frame, registers, shows, sizes and activates it. A valid `size` is the
// outer size and wins; otherwise a size the child set for itself is kept as its inside; otherwise
// the frame keeps the size it got when shown. The child's own size must be read before it is
// embedded, since the frame's layout then resizes it.
QMdiSubWindow* ParentForm::AddChild(ChildWindow* child, QSize size) {
    // The size the window gave itself is its inside; the frame adds its caption and borders.
    const QSize inside = child->testAttribute(Qt::WA_Resized) ? child->size() : QSize();
    // The first handler runs before the child is asked to close and takes care of the project
    // file; the second runs after acceptance and drops the child from the registry.
    auto* sub = new ChildFrame(
        child, [this](ChildWindow* c) { child_closed(c); },
        [this](ChildWindow* c) { children_.remove(c); });
    // Registered before it is shown: showing can activate the window, and UpdateMenuItems then
    // looks its child up in the registry.
    children_.add(child, sub);
    mdi_->addSubWindow(sub);
    sub->show();
    if (size.isValid())
        sub->resize(size);
    else if (inside.isValid())
        sub->resize(inside + (sub->size() - child->size()));
    KeepInside(sub);
    mdi_->setActiveSubWindow(sub);
    return sub;
}

// Moves a window that reaches beyond the visible area back into it (to the left and up, as far
// as its size allows).
void ParentForm::KeepInside(QMdiSubWindow* sub) const {
    const QSize area = mdi_->viewport()->size();
    QRect g = sub->geometry();
    // In an area 800 wide a window 300 wide at 600 moves to 500. One 1000 wide gives min(left,
    // -200), which the outer limit turns into 0, so a window too large for the area keeps its left
    // and top edges in view.
    g.moveLeft(std::max(0, std::min(g.left(), area.width() - g.width())));
    g.moveTop(std::max(0, std::min(g.top(), area.height() - g.height())));
    sub->move(g.topLeft());
}

// Called before the child is asked to close. While a project is switched or the frame closes,
// DesktopUpkeep is off and the sections stay in the file, since they are what brings the windows
// back next time.
void ParentForm::child_closed(ChildWindow* child) {
    // The window's own section leaves the project file (not the section of the last number).
    if (DesktopUpkeep && !closing_) {
        // Failure is reported only when the project file exists; a project that was not yet saved
        // has no section to remove.
        if (!EraseWindowSection(ProjectFile, child->desktop_number) &&
            std::filesystem::exists(ProjectFile))
            session_.dialogs.message_box("Error at save:", "No sufficient permission ...",
                                         gui::MsgIcon::error);
    }
    if (child->kind() == ChildKind::project) HideRecentProjects();
}

// Keeps to one project window: an open one is brought to the front and no second one is created.
void ParentForm::ShowProjectWindow() {
    if (TChldProject* p = ProjectWindow()) {
        ActivateChild(p);
        return;
    }
    project_ = new TChldProject(*this);
    AddChild(project_);
}

void ParentForm::fill_window_menu() {
    const auto list = window_menu_->actions();
    // A separator is an action too, so no entry is null, indexOf gives -1 and the scan starts at
    // 0. The fixed items are spared by the name test alone, so their object names must not begin
    // with "WindowEntry".
    for (qsizetype i = list.indexOf(nullptr) + 1; i < list.size(); ++i) {
        if (list[i]->objectName().startsWith("WindowEntry")) {
            window_menu_->removeAction(list[i]);
            // removeAction takes the entry out of the menu at once; the object itself is deleted
            // when control is back in the event loop.
            list[i]->deleteLater();
        }
    }
    int n = 1;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        // The ampersand makes the first digit the access key: window 3 opens with 3, and window 10
        // shares the 1 with window 1.
        QAction* a = window_menu_->addAction(QString("&%1 %2").arg(n).arg(sub->windowTitle()));
        a->setObjectName(QString("WindowEntry%1").arg(n++));
        a->setCheckable(true);
        a->setChecked(sub == mdi_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] { mdi_->setActiveSubWindow(sub); });
    }
}

void ParentForm::MousePaletteClick() {
    // Flips the flag, then makes check mark and tool bar follow it. RestoreDesktop uses this by
    // setting the flag to the opposite of what it wants and calling the method.
    ToolbarShown = !ToolbarShown;
    action("MousePalette")->setChecked(ToolbarShown);
    MainToolBar->setVisible(ToolbarShown);
}

// The type number is the value of the ChildKind, as WriteProject stores it. Registering a type
// again replaces its factory.
void ParentForm::RegisterWindowType(int type, WindowFactory factory) {
    factories_[type] = std::move(factory);
}

// Reads the project keys and, if the file asks for it, rebuilds the saved window layout. A file
// that cannot be loaded leaves everything as it is. The frame's present geometry serves as the
// default placement, in the order state, top, left, height, width.
void ParentForm::RestoreDesktop(bool from_frame) {
    gui::IniFile ini;
    if (!ini.load(ProjectFile)) return;
    ReadProjectKeys(ini, ProjectFile, from_frame, session_.connection.WebMode,
                    session_.connection.ModelCode, session_.project, session_.extras);
    const QRect g = normalGeometry();
    const Desktop d = ReadDesktop(ini, {0, g.top(), g.left(), g.height(), g.width()});
    if (d.left_out > 0)
        session_.log.Log(
            "Desktop of " + ProjectFile + ": " + std::to_string(d.left_out) +
                " window sections not opened (one window per kind and axis or task, at most " +
                std::to_string(kMostDesktopWindows) + " windows)",
            1);
    if (d.auto_save) {
        setGeometry(d.frame.left, d.frame.top, d.frame.width, d.frame.height);
        // Tells showEvent to leave the size just set alone.
        placed_by_desktop_ = true;
        after_connect();  // the I/O names
        // Stored inverted because MousePaletteClick at the end flips it: a saved true becomes
        // false here and true, with the tool bar visible, after the flip. The branch without a
        // layout sets false and so ends with the tool bar shown.
        ToolbarShown = !d.show_mouse_palette;
        int n = 0;
        for (const DesktopWindow& w : d.windows) {
            auto it = factories_.find(w.type);
            ChildWindow* child = it == factories_.end() ? nullptr : it->second(w);
            // Skipped for a type without a factory or a factory that returns no window. The number
            // is advanced only for windows that open, so desktop_number runs without gaps from 0.
            if (!child) continue;
            child->desktop_number = n++;
            QMdiSubWindow* sub = AddChild(child);
            // Overrides the place and size AddChild chose. It comes before the minimized or
            // maximized state, so that the window has its saved geometry to return to.
            sub->setGeometry(w.placement.left, w.placement.top, w.placement.width,
                             w.placement.height);
            if (w.placement.window_state == 1) sub->showMinimized();
            if (w.placement.window_state == 2) sub->showMaximized();
        }
    } else {
        ToolbarShown = false;
    }
    // The frame's maximized state is applied even if the window layout is not restored; a saved
    // minimized state (1) has no effect here.
    if (d.frame.window_state == 2) showMaximized();
    MousePaletteClick();
}

WriteResult ParentForm::WriteProject() {
    // A graph without a file keeps its curves as TEMPk.GRF in the current directory (k counted
    // from the bottom window up), so that the desktop brings them back.
    int unnamed = 0;
    // The counter advances only when a window asks for a name, so windows that need none use up no
    // number: the first to ask gets TEMP0.GRF, the next TEMP1.GRF.
    const auto next_temp_file = [&unnamed] {
        return (std::filesystem::current_path() / ("TEMP" + std::to_string(unnamed++) + ".GRF"))
            .string();
    };
    const auto children = ChildrenTopFirst();
    // The reversed top-first list runs from the bottom window up. This pass comes before the
    // windows' keys are collected, so that the keys can refer to the files just written.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->KeepUnnamedContent(next_temp_file);
    std::vector<DesktopWindow> windows;
    for (ChildWindow* c : ChildrenTopFirst()) {
        DesktopWindow w;
        w.type = static_cast<int>(c->kind());
        w.keys = c->desktop_keys();
        // A minimized or maximized window is saved with the geometry it returns to, as far as it
        // has a valid one, and its state goes into window_state: 1 minimized, 2 maximized, 0
        // normal, the codes RestoreDesktop reads.
        const QRect r = c->parentWidget()->normalGeometry().isValid()
                            ? c->parentWidget()->normalGeometry()
                            : c->parentWidget()->geometry();
        w.placement = {
            r.left(),
            r.top(),
            r.width(),
            r.height(),
            c->parentWidget()->isMinimized() ? 1 : (c->parentWidget()->isMaximized() ? 2 : 0),
            0,
            0};
        windows.push_back(std::move(w));
    }
    const QRect g = normalGeometry();
    const FramePlacement frame{isMinimized() ? 1 : (isMaximized() ? 2 : 0), g.top(), g.left(),
                               g.height(), g.width()};
    // Copied into the extras before the write so that the file gets the current tool bar state.
    session_.extras.ToolbarShown = ToolbarShown;
    const ProjectWrite w = WriteProjectFile(ProjectFile, std::filesystem::current_path(),
                                            session_.project, session_.extras, frame, windows);
    if (w.result == WriteResult::written) {
        // The writer reports the file it used, which may have another name than the one asked for;
        // all later steps must go on with that name.
        ProjectFile = w.file;
        // Each window now owns the section it was written to (bottom window 0).
        const auto top_first = ChildrenTopFirst();
        // With three windows the top one (i = 0) gets 2 and the bottom one 0. The numbers must
        // match the sections in the file, because child_closed erases by desktop_number.
        for (std::size_t i = 0; i < top_first.size(); ++i)
            top_first[i]->desktop_number = static_cast<int>(top_first.size() - 1 - i);
    } else {
        // Never dropped silently: a read-only file or a failed write is reported.
        session_.dialogs.message_box("Error at save:", "No sufficient permission ...",
                                     gui::MsgIcon::error);
    }
    return w.result;
}

void ParentForm::FileOpenItemClick(int recent) {
    ChildWindow* active = ActiveChild();
    // For a plain Open the active window gets the first chance; only if it does not take the
    // command does the project dialogue follow. Recent entries skip this step.
    if (active && recent == 0 && active->OpenCommand()) return;
    if (!active || active->kind() != ChildKind::project)
        return;  // other windows open their own files
    std::string chosen;
    if (recent > 0) {
        chosen = session_.settings.read("ProjectFileName" + std::to_string(recent));
        // A recent entry without a stored file name does nothing.
        if (chosen.empty()) return;
    } else {
        const auto r =
            gui::FileRequest::open(kProjectFilter, ProjectFile, ProjectDirectory(ProjectFile));
        const auto f = session_.dialogs.choose_file(r);
        // The dialogue was cancelled; the current project stays open.
        if (!f) return;
        chosen = *f;
    }
    ProjectSwitch(chosen);
}

// Saves the old project while its windows are still open, closes all but the project window, ends
// the session and then connects with the new file's settings. Choosing the file that is already
// open skips the saving and the recent list but closes the windows and connects again.
void ParentForm::ProjectSwitch(const std::string& chosen) {
    auto& c = session_.connection;
    c.ConnectDone = 0;
    if (chosen != ProjectFile) {
        WriteProject();
        // Must follow WriteProject, which may change ProjectFile: the recent list then gets the
        // name the project was really saved under.
        PromoteRecentProject(session_.settings, ProjectFile, chosen);
        ShowRecentProjects();
    }
    TChldProject* project = ProjectWindow();
    // With the upkeep off, closing the windows does not erase their sections from the project just
    // written. It is switched on again before ProjectFile changes, so that windows closed later
    // are taken out of the new project.
    DesktopUpkeep = false;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (!project || sub->widget() != project) sub->close();
    DesktopUpkeep = true;
    QThread::msleep(10);
    // The old session ends before the new project's settings are read and the new connection is
    // made.
    c.EndSession();
    c.WebMode = false;
    ProjectFile = chosen;
    gui::IniFile ini;
    if (ini.load(ProjectFile))
        ReadConnectionSettings(ini, ProjectFile, false, session_.project, session_.extras);
    ConnectController(true);
    if (project) {
        // The project window was left open above, so it can show the new file without being
        // created again.
        project->OpenProjectFile(ProjectFile);
        ActivateChild(project);
    }
}

// The active window decides what saving means; false stands for Save, true in the next method for
// Save as. Without an active child nothing happens.
void ParentForm::FileSaveItemClick() {
    if (ChildWindow* active = ActiveChild()) active->SaveCommand(false);
}

void ParentForm::FileSaveAsItemClick() {
    if (ChildWindow* active = ActiveChild()) active->SaveCommand(true);
}

void ParentForm::closeEvent(QCloseEvent* event) {
    // The windows closed below would activate one another and update the menus each time.
    disconnect(mdi_, &QMdiArea::subWindowActivated, this, nullptr);
    // Must come before the windows close, since it reads their placement and order from the open
    // ones.
    WriteProject();
    DesktopUpkeep = false;
    closing_ = true;
    mdi_->closeAllSubWindows();
    // Written after WriteProject, so the settings keep the name the project was last saved under.
    session_.settings.write("ProjectFileName", ProjectFile);
    session_.connection.ConnectionStatus = 0;
    session_.connection.EndSession();
    // The frame closes in any case, even if the project could not be written; WriteProject has
    // then already told the user.
    event->accept();
}

}  // namespace zmu::ide
