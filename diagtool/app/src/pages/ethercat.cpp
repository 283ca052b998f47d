// The Ethercat page: the configuration tree with its detail pages and PDO summary, the master
// and slave online pages, the QPL view, the preferences and (moved in from its own section) the
// board-software update. The rules live in zmu_diagecat; this file shows them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>

#include "console_shared.h"
#include "ethercat_insert.h"
#include "zmu/diag/ec/catalogue.h"
#include "zmu/diag/ec/decl.h"
#include "zmu/diag/ec/drag.h"
#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/ec/online.h"
#include "zmu/diag/ec/session.h"
#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/page.h"
#include "zmu/diag/printing.h"
#include "zmu/diag/settings.h"
#include "zmu/diag/state.h"
#include "zmu/diagtool/esi/database.h"
#include "zmu/gui/dialogs.h"
#include "zmu/gui/inifile.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::diag {
namespace {

namespace esi = zmu::diagtool::esi;
// Both ReadSettings and WriteSettings work in this section with the same key texts; a text changed
// in one of them alone would lose the saved value. The description folder is read from another
// section, "EtherCAT".
constexpr char kSection[] = "EtherCAT section";
constexpr char kHeaderText[] = "ZMU-T5 EtherCAT bus structure";
const QColor kGreen(0, 0x80, 0);

// The tree's image list: the list's own images, then the description files' pictures of the
// bus (image kFirstIconImage and on); an index without a picture gets the list's own image.
class ImageList {
  public:
    // Replaces the pictures of the previous bus. The position in the list decides the image
    // number, so the order must stay as given, and FillTree has to load before it adds items,
    // because AddItem asks for the icons.
    void Load(const std::vector<std::vector<std::uint8_t>>& pictures) {
        icons_.clear();
        for (const auto& p : pictures) icons_.push_back(BitmapIcon(p));
    }
    QIcon operator()(int index) const {
        // Image kFirstIconImage + 2 gives at = 2, the third picture. A smaller image number gives
        // a negative value and a number past the list is too large; both fall through to the
        // list's own image, as does a picture that became a null icon.
        const int at = index - ec::kFirstIconImage;
        if (at >= 0 && at < static_cast<int>(icons_.size()) &&
            !icons_[static_cast<std::size_t>(at)].isNull())
            return icons_[static_cast<std::size_t>(at)];
        return ListImage(index);
    }

  private:
    std::vector<QIcon> icons_;
};

// The parent given here owns the widget, as in the helpers below, so the page keeps plain pointers
// and does not delete them.
QLabel* Label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}
QLineEdit* Field(QWidget* parent, const char* name, bool read_only = true) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(read_only);
    return e;
}
// A sub-page's header panel: its labels side by side.
QWidget* HeaderPanel(QWidget* page, const char* name,
                     std::initializer_list<std::pair<QLabel**, const char*>> labels) {
    auto* header = new QWidget(page);
    header->setObjectName(name);
    auto* hl = new QHBoxLayout(header);
    // The inner assignment stores the new label in the page's field through its address and hands
    // it to the layout in the same step. The eight header labels have no initial value, so nothing
    // may touch them before their panel is built.
    for (const auto& [out, label] : labels) hl->addWidget(*out = Label(header, label));
    return header;
}
QToolButton* Tool(QToolBar* bar, const char* name, const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(hint);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}
// The table starts without columns, and ShowGrid takes that as the sign of a first filling.
QTableWidget* Table(QWidget* parent, const char* name) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(name);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    return t;
}

// Column widths that differ from the default, by grid.
struct ColumnWidth {
    const char* grid;
    int column, pixels;
};
constexpr int kNumberColumnPixels = 140;  // the master grid's "Number" column at the start
// The grid texts must equal the object names given to Table(). A grid or column without an entry
// keeps the default width.
constexpr ColumnWidth kWidths[] = {
    {"SGECSyncManager", 0, 32},
    {"SGECPdoList", 2, 128},
    {"SGECPdoList", 4, 32},
    {"SGECPdoList", 5, 32},
    {"SGECPdoSummary", 0, 128},
    {"SGECPdoSummary", 7, 128},
    {"SGECCfgMasterSlaves", 0, kNumberColumnPixels},
    {"SGECCfgMasterSlaves", 2, 160},
    {"SGECCfgMasterCounter", 0, 128},
};
// Needs the object name and the columns in place, so ShowGrid calls it after the column count is
// set.
void ApplyWidths(QTableWidget* t) {
    for (const auto& w : kWidths)
        if (t->objectName() == w.grid) t->setColumnWidth(w.column, w.pixels);
}

// A column whose text is indented by leading spaces: when the column is narrower than a text,
// the indentation is cut (from the left), not the number at its end.
class IndentCuttingDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills in the item's text and icon first. Eliding on the left then puts
        // the dots at the start, so an indented "      12" in a narrow column still ends in 12.
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideLeft;
    }
};

// Shows a grid: row 0 as the header, the column-0 object as item data, the column-1 object as
// the icon of column 0 (indented by the column-2 object in pixels, through the text).
void ShowGrid(QTableWidget* t, const ec::Grid& g, const ImageList& images) {
    // A grid without even a header row leaves the table as it is. A grid with just the header row
    // goes on and empties the table, since the row count becomes 0.
    if (g.rows.empty()) return;
    // Taken before the column count is set, because afterwards the first filling could not be told
    // from a refresh. Widths are applied on the first one only, so columns the user has resized
    // keep their size when the values are refreshed.
    const bool first = t->columnCount() == 0;
    t->setColumnCount(static_cast<int>(g.rows[0].cells.size()));
    QStringList header;
    for (const auto& h : g.rows[0].cells) header << QString::fromStdString(h);
    t->setHorizontalHeaderLabels(header);
    // Row 0 went into the header, so grid row r lands in table row r - 1: a grid of 5 rows shows
    // 4. Rows beyond the new count are dropped with their items.
    t->setRowCount(static_cast<int>(g.rows.size()) - 1);
    for (std::size_t r = 1; r < g.rows.size(); ++r) {
        const auto& row = g.rows[r];
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(row.cells[c]));
            if (c == 0) {
                // SyncSelected and PdoSelected read this number back from column 0 to find the
                // record behind a row, so it must stay on that column. An icon object of 0 means
                // the row has no icon.
                item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(row.objects[0]));
                if (row.objects[1] != 0) item->setIcon(images(static_cast<int>(row.objects[1])));
            }
            // The table takes ownership of the new item and deletes the one that was in the cell,
            // so item pointers must not be kept across a refresh.
            t->setItem(static_cast<int>(r) - 1, static_cast<int>(c), item);
        }
    }
    if (first) ApplyWidths(t);
}

// The configuration tree: slave nodes are dragged with the left mouse button and dropped by the
// rule of zmu_diagecat (same level, before the node under the mouse); while a drop would be
// accepted, a line marks the node it lands before. A drop reorders the tree only.
class ConfigTreeView : public QTreeWidget {
  public:
    // Holds the node's index in the ConfigTree. The node's data word, with its kind and index, is
    // stored separately under Qt::UserRole, so the two roles must not be mixed up.
    static constexpr int kNodeRole = Qt::UserRole + 1;
    // A private type marks drags that began in this kind of tree; files or text dragged in from
    // elsewhere lack it and are refused.
    static constexpr char kMime[] = "application/x-zmu-ec-node";

    // The tree is held by reference, so the node numbers in the items index the session's own tree
    // and a drop changes that tree directly. The callback gets the dragged node's number once a
    // drop has been accepted.
    ConfigTreeView(QWidget* parent, ec::ConfigTree& tree, std::function<void(int)> dropped)
        : QTreeWidget(parent), tree_(tree), dropped_(std::move(dropped)) {
        setDragEnabled(true);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        // Qt's own indicator would compete with the mark drawn in paintEvent, which follows the
        // rule of TreeDrag.
        setDropIndicatorShown(false);
    }
    // Gives -1 for empty space. An item without the role would read as node 0, so AddItem must set
    // the role on every item it makes.
    static int NodeOf(const QTreeWidgetItem* item) {
        return item ? item->data(0, kNodeRole).toInt() : -1;
    }

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Noted before the base class handles the press, so that startDrag later tests the node
        // that was really pressed. Another button or empty space leaves -1.
        pressed_ = e->button() == Qt::LeftButton ? NodeOf(itemAt(e->position().toPoint())) : -1;
        QTreeWidget::mousePressEvent(e);
    }
    // Replaces the base version, which would remove the dragged rows from the view after a move.
    // Here the drop changes the ConfigTree and the view is then rebuilt from it.
    void startDrag(Qt::DropActions) override {
        if (!ec::CanDrag(tree_, pressed_)) return;
        auto* mime = new QMimeData;
        // The node number travels as decimal text, node 7 as "7", and dropEvent parses it back.
        mime->setData(kMime, QByteArray::number(pressed_));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // The item is used before exec only. The drop runs while exec is still waiting and
        // rebuilds the tree, which deletes this item.
        if (QTreeWidgetItem* item = currentItem()) drag->setPixmap(item->icon(0).pixmap(16, 14));
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (!e->mimeData()->hasFormat(kMime)) return e->ignore();
        drag_.Enter(tree_, NodeAt(e->position()));
        Mark(-1);
        e->accept();  // the events of the drag come here; the drop itself is refused
        e->setDropAction(Qt::IgnoreAction);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        // Remembered because a leave event carries no position, and dragLeaveEvent has to tell
        // TreeDrag which node was last under the mouse.
        last_ = NodeAt(e->position());
        const bool ok = e->mimeData()->hasFormat(kMime) && drag_.Move(tree_, last_);
        Mark(ok ? last_ : -1);
        // The refusal holds for this position; the next move asks the rule again, so the pointer
        // may pass over forbidden nodes on its way.
        if (!ok) return e->ignore();
        e->setDropAction(Qt::MoveAction);
        e->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent* e) override {
        drag_.Leave(tree_, last_);
        Mark(-1);
        e->accept();
    }
    void dropEvent(QDropEvent* e) override {
        Mark(-1);
        bool number = false;
        // A drag without the private type gives empty data, for which toInt reports failure, so it
        // is refused here without a separate test of the format.
        const int dragged = e->mimeData()->data(kMime).toInt(&number);
        if (!number ||
            !drag_.Drop(tree_, dragged, NodeAt(e->position()), SpotAt(e->position().toPoint())))
            return e->ignore();
        e->setDropAction(Qt::MoveAction);
        e->accept();
        // Must come last: the callback rebuilds the tree, and item pointers taken earlier are dead
        // afterwards. The base dropEvent is not called, so Qt does not move the item a second
        // time.
        dropped_(dragged);
    }
    void paintEvent(QPaintEvent* e) override {
        QTreeWidget::paintEvent(e);
        // With no mark, mark_ is -1, which no item carries, so the search finds nothing and just
        // the normal tree is painted.
        QTreeWidgetItem* item = ItemOf(mark_);
        if (item == nullptr) return;
        QPainter p(viewport());
        const QRect r = visualItemRect(item);
        const QRect text(r.left(), r.top(), TextRight(item, r), r.height());
        QColor fill = palette().highlight().color();
        fill.setAlpha(60);
        p.fillRect(text, fill);
        p.setPen(QPen(palette().highlight().color(), 3));
        // The line lies on the upper edge of the row because the dropped node goes before it. It
        // starts 12 pixels further left than the shaded text so that it stands out.
        p.drawLine(text.left() - 12, text.top() + 1, text.right(), text.top() + 1);
    }

  private:
    int NodeAt(const QPointF& pos) const { return NodeOf(itemAt(pos.toPoint())); }
    QTreeWidgetItem* ItemOf(int node) const {
        // The iterator wants a non-const tree, hence the cast; the walk itself changes nothing.
        for (QTreeWidgetItemIterator it(const_cast<ConfigTreeView*>(this)); *it; ++it)
            if (NodeOf(*it) == node) return *it;
        return nullptr;
    }
    // Width of a row's icon and text from the row's left edge.
    int TextRight(QTreeWidgetItem* item, const QRect&) const {
        const int icon = iconSize().isValid() ? iconSize().width()
                                              : style()->pixelMetric(QStyle::PM_SmallIconSize);
        // An icon of 16 pixels and a text of 50 give 16 + 50 + 12 = 78. The same width is used for
        // the shading and for SpotAt, so what is marked and what counts as the item agree.
        return icon + fontMetrics().horizontalAdvance(item->text(0)) + 12;
    }
    // On a row: left of the text's end (indent area, icon, text) or right of it.
    ec::DropSpot SpotAt(const QPoint& pos) const {
        QTreeWidgetItem* item = itemAt(pos);
        if (item == nullptr) return ec::DropSpot::Empty;
        const QRect r = visualItemRect(item);
        // There is no left limit, so the indent area counts as the item. For a row starting at 40
        // with a width of 78, x = 10 and x = 118 are Item and x = 119 is Elsewhere.
        return pos.x() <= r.left() + TextRight(item, r) ? ec::DropSpot::Item
                                                        : ec::DropSpot::Elsewhere;
    }
    void Mark(int node) {
        // Move events arrive in quick succession during a drag; the view is repainted when the
        // marked node changes, not for each of them.
        if (node == mark_) return;
        mark_ = node;
        viewport()->update();
    }

    ec::ConfigTree& tree_;
    std::function<void(int)> dropped_;
    ec::TreeDrag drag_;
    // Node numbers, -1 for none: the node under the last left press, the node under the last drag
    // move and the node that shows the drop mark.
    int pressed_ = -1, last_ = -1, mark_ = -1;
};

// Ties a detail tab to its flag in ec::DetailTabs through a member pointer, so ShowNode can set
// the visibility of the tabs in a loop.
struct DetailTab {
    const char* name;
    const char* caption;
    bool ec::DetailTabs::*visible;
};
// The order here is the order of the tabs. Two tabs share the caption "Online", so the code finds
// a tab by its object name and not by its caption.
constexpr DetailTab kDetailTabs[] = {
    {"TSECCfgGeneral", "General", &ec::DetailTabs::general},
    {"TSECCfgEthercat", "EtherCAT", &ec::DetailTabs::ethercat},
    {"TSECCfgProcessData", "Process Data", &ec::DetailTabs::process_data},
    {"TSXmlDir", "XML Dir", &ec::DetailTabs::xml_dir},
    {"TSECCfgMasterOnline", "Online", &ec::DetailTabs::master_online},
    {"TSECCfgSlaveOnline", "Online", &ec::DetailTabs::slave_online},
};

// TBECUpdateCfgClick reads the bus into session_ and FillTree shows it. Selecting a node runs
// ShowNode, which fills the detail tabs and the summary from the session. The online tabs read
// through src_, which the same click opens, and the timer refreshes them. Edits, drops and
// insertions change the session's data, and the views are filled again from there.
class EthercatPage : public DiagPage {
  public:
    EthercatPage(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setObjectName("ECPages");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        sub_ = new QTabWidget(this);
        sub_->setObjectName("PCEtherCAT");
        l->addWidget(sub_);
        BuildConfiguration();
        BuildQpl();
        BuildPreferences();
        insert_ = new InsertEcDeviceDialog(this);
        SettingsStore& store = c.frame.Settings();
        // Set after BuildPreferences, because both callbacks use the fields made there. They
        // capture the page, so it has to exist for as long as the settings store may call them.
        store.read_more = [this](const gui::IniFile& ini) { ReadSettings(ini); };
        store.write_more = [this](gui::IniFile& ini) { WriteSettings(ini); };
        connect(c.frame.Timer("ECTimer"), &QTimer::timeout, this, [this] { ECTimerTimer(); });
        InitViews();
    }
    // The section is looked up by name among the frame's widgets, so it must have been built by
    // now. addTab moves it under this page; when it is not found, the page keeps its three own
    // sub-pages.
    void Started() override {
        // The board-software update section becomes a sub-page of this page.
        if (auto* update = ctx.frame.findChild<QWidget*>("tsUpdate"))
            sub_->addTab(update, "Update");
        // The card's soft reset shows the configuration, forgets the database and the views: the
        // bus is configured anew after the restart.
        EthercatResetSteps& reset = ConsoleShared::Of(ctx).ethercat;
        reset.show_configuration = [this] { ShowConfiguration(); };
        reset.reset_database = [this] { db_.Reset(); };
        // Clearing the tree deletes its items, so the pointers in items_ must go in the same step,
        // or NameChanged could write to a deleted item. The session keeps its bus data.
        reset.clear_views = [this] {
            tree_->clear();
            items_.clear();
            memo_->clear();
        };
    }
    // Costs nothing once the database is open, since OpenDatabase returns at once; while it is
    // closed, each entry tries again.
    void PageEntered() override { OpenDatabase(); }
    // At the controller's start the database is read again at the next opening (description
    // files may have come meanwhile), the configuration comes forward and, with the EtherCAT
    // option, the views start as at the program's start.
    void RunningChanged(bool running) override {
        // A stop changes nothing here, so the last configuration stays readable while the
        // controller is down.
        if (!running) return;
        db_.Reset();
        ShowConfiguration();
        if (ctx.frame.TabVisible("TSEtherCAT")) InitViews();
    }
    // Becomes true at the first timer tick that finds the controller running and stays true after
    // a later stop.
    bool FirstReadingDone() const override { return read_; }
    // The configuration tree under the page's title and the configuration's header line, or the
    // QPL text when its sub-page is the active one.
    void Print() override {
        // Any other sub-page, the preferences included, prints the configuration tree.
        if (sub_->currentWidget() == sub_->findChild<QWidget*>("TSQPLEC")) {
            PrintLines(this, {}, memo_->toPlainText().split('\n'));
            return;
        }
        PrintLines(
            this,
            {kHeaderText, QString::fromStdString(ec::HeaderText(zmu::sysdata::GetDateText()))},
            TreeLines(*tree_));
    }

  private:
    // ---- Building -------------------------------------------------------------------------
    void BuildConfiguration() {
        auto* page = new QWidget(sub_);
        page->setObjectName("TSECConfiguration");
        auto* l = new QVBoxLayout(page);
        auto* bar = new QToolBar(page);
        bar->setObjectName("TBECConfig");
        auto* update = Tool(bar, "TBECUpdateCfg", "Update EtherCAT Configuration");
        auto* expand = Tool(bar, "TBECExpandViewCfg", "Expand View");
        auto* collapse = Tool(bar, "TBECCollapseViewCfg", "Collapse View");
        connect(Tool(bar, "TBECPrintCfg", "Print EtherCAT Configuration"), &QToolButton::clicked,
                this, [this] { Print(); });
        l->addWidget(bar);
        l->addWidget(HeaderPanel(page, "PECCFG",
                                 {{&header_cfg_, "LECHeaderCfg"},
                                  {&rev_cfg_, "LECConfigRevCfg"},
                                  {&error_cfg_, "LECErrorCfg"},
                                  {&running_cfg_, "LECRunningCfg"}}));
        auto* split = new QSplitter(Qt::Horizontal, page);
        // The view works on the session's own tree, so an accepted drop has already reordered the
        // session when Dropped is called.
        tree_ = new ConfigTreeView(split, session_.tree(), [this](int node) { Dropped(node); });
        tree_->setObjectName("TVECConfig");
        tree_->setHeaderHidden(true);
        tree_->setContextMenuPolicy(Qt::CustomContextMenu);
        // A slave is renamed with the edit key or by a click on the selected item. Double click is
        // left out, so it still expands and collapses. AddItem decides which items can be edited.
        tree_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
        auto* right = new QWidget(split);
        auto* rl = new QVBoxLayout(right);
        rl->setContentsMargins(0, 0, 0, 0);
        panel_ = new QWidget(right);
        panel_->setObjectName("PanelParentECCFG");
        auto* pl = new QVBoxLayout(panel_);
        pl->setContentsMargins(0, 0, 0, 0);
        detail_ = new QTabWidget(panel_);
        detail_->setObjectName("PCECCFG");
        pl->addWidget(detail_);
        BuildDetailTabs();
        summary_ = Table(right, "SGECPdoSummary");
        rl->addWidget(panel_, 3);
        rl->addWidget(summary_, 2);
        split->setStretchFactor(1, 2);
        l->addWidget(split, 1);
        sub_->addTab(page, "Configuration");
        BuildMenu();
        // These connections wait until the widgets exist: adding the first detail tab already
        // changes the current tab, and the handlers use fields that are filled during the build.
        connect(update, &QToolButton::clicked, this, [this] { TBECUpdateCfgClick(); });
        connect(expand, &QToolButton::clicked, tree_, &QTreeWidget::expandAll);
        connect(collapse, &QToolButton::clicked, tree_, &QTreeWidget::collapseAll);
        connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { ShowNode(); });
        connect(tree_, &QTreeWidget::itemChanged, this,
                [this](QTreeWidgetItem* item) { NodeEdited(item); });
        connect(tree_, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& p) { PopUp(p); });
        // ShowNode may hide the current tab, which moves the selection to another one and calls
        // ShowNode again from inside. The inner call works on the same node and therefore comes to
        // the same visibility.
        connect(detail_, &QTabWidget::currentChanged, this, [this] { ShowNode(); });
        connect(summary_->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int c) { SortSummary(c); });
    }
    void BuildDetailTabs() {
        // This loop has to run first: the builders below fetch their page with Tab(), which finds
        // nothing before the object names are set.
        for (const auto& t : kDetailTabs) {
            auto* w = new QWidget(detail_);
            w->setObjectName(t.name);
            detail_->addTab(w, t.caption);
        }
        auto* general = new QFormLayout(Tab("TSECCfgGeneral"));
        general->addRow("Name:",
                        name_ = Field(Tab("TSECCfgGeneral"), "TMEEcCfgGeneralName", false));
        general->addRow("Type:", type_ = Field(Tab("TSECCfgGeneral"), "TMEEcCfgGeneralType"));
        general->addRow("Id:", id_ = Field(Tab("TSECCfgGeneral"), "TMEEcCfgGeneralId"));
        // textEdited reports typing but not setText, so when ShowNode fills the field, NameChanged
        // is not called back.
        connect(name_, &QLineEdit::textEdited, this, [this] { NameChanged(); });
        QWidget* ec = Tab("TSECCfgEthercat");
        auto* ecl = new QFormLayout(ec);
        ecl->addRow("Type:", ec_type_ = Field(ec, "TMEEcCfgEthercatType"));
        ecl->addRow("Product / Revision:",
                    ec_product_ = Field(ec, "TMEEcCfgEthercatProductRevision"));
        ecl->addRow("Physics:", ec_physics_ = Field(ec, "TMEEcCfgEthercatPhysics"));
        previous_ = new QComboBox(ec);
        previous_->setObjectName("CBEcCfgEthercatPreviousPort");
        ecl->addRow("Previous Port:", previous_);
        ecl->addRow(
            Label(ec, "LECCfgEthercatLegend",
                  "(Y = Ethernet cable (100BaseTX), K = E-Bus backplane, B = E-Bus cable)"));
        BuildProcessDataTab();
        auto* xl = new QVBoxLayout(Tab("TSXmlDir"));
        xml_dir_list_ = new QListWidget(Tab("TSXmlDir"));
        xml_dir_list_->setObjectName("LBXmlDir");
        xl->addWidget(xml_dir_list_);
        BuildMasterOnline();
        BuildSlaveOnline();
    }
    void BuildProcessDataTab() {
        QWidget* pd = Tab("TSECCfgProcessData");
        auto* g = new QGridLayout(pd);
        sync_grid_ = Table(pd, "SGECSyncManager");
        pdo_grid_ = Table(pd, "SGECPdoList");
        assignment_label_ = Label(pd, "LPdoAssignment", "PDO Assignment:");
        assignment_ = new QListWidget(pd);
        assignment_->setObjectName("CLBECPdoAssignment");
        content_label_ = Label(pd, "LPDOContent", "PDO Content:");
        content_grid_ = Table(pd, "SGECPdoContent");
        g->addWidget(sync_grid_, 0, 0);
        g->addWidget(pdo_grid_, 0, 1);
        g->addWidget(assignment_label_, 1, 0);
        g->addWidget(content_label_, 1, 1);
        g->addWidget(assignment_, 2, 0);
        g->addWidget(content_grid_, 2, 1);
        // The signal also carries the column and the previous cell; the handler takes just the new
        // row. ShowSlave calls both handlers itself with row 0, so the lower lists are filled
        // before the user clicks.
        connect(sync_grid_, &QTableWidget::currentCellChanged, this,
                [this](int r) { SyncSelected(r); });
        connect(pdo_grid_, &QTableWidget::currentCellChanged, this,
                [this](int r) { PdoSelected(r); });
        // Writes a tick back to the session's PDO record; nothing is sent to the controller here.
        // The signal also comes when code changes an item, which is why SyncSelected blocks it
        // while it fills the list.
        connect(assignment_, &QListWidget::itemChanged, this, [this](QListWidgetItem* i) {
            const int pdo = ec::DataIndex(i->data(Qt::UserRole).toUInt());
            if (pdo < static_cast<int>(session_.bus().pdos.size()))
                session_.bus().pdos[pdo].assigned = i->checkState() == Qt::Checked;
        });
    }
    void BuildMasterOnline() {
        QWidget* m = Tab("TSECCfgMasterOnline");
        auto* f = new QFormLayout(m);
        f->addRow("Actual State:", master_state_ = Field(m, "TMEEcCfgMasterOnlineActualState"));
        f->addRow("Domains:", master_domains_ = Field(m, "TMEEcCfgMasterOnlineDomainCount"));
        master_slaves_ = Table(m, "SGECCfgMasterSlaves");
        // The table does not take ownership of a column delegate, so the delegate gets the table
        // as its parent and is deleted with it.
        master_slaves_->setItemDelegateForColumn(0, new IndentCuttingDelegate(master_slaves_));
        master_counters_ = Table(m, "SGECCfgMasterCounter");
        f->addRow(master_slaves_);
        f->addRow(master_counters_);
        connect(master_slaves_->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int c) {
                    // Number, sizes and E-Bus budget as numbers, the texts as texts.
                    const bool number = c == 0 || c >= 4;
                    // One bit per column holds its sort flag. The first click on column 4 turns 0
                    // into 16 and passes 1, the second turns it back to 0 and passes 0; the other
                    // columns keep their flags.
                    master_sort_ ^= 1u << c;
                    ec::SortGridRows(master_grid_, static_cast<std::size_t>(c),
                                     number ? ec::SortKind::Number : ec::SortKind::Text,
                                     (master_sort_ >> c) & 1);
                    Show(master_slaves_, master_grid_);
                });
    }
    void BuildSlaveOnline() {
        QWidget* s = Tab("TSECCfgSlaveOnline");
        auto* g = new QGridLayout(s);
        g->addWidget(new QLabel("Current State:", s), 0, 0);
        g->addWidget(slave_current_ = Field(s, "MEBECCfgSlaveOnlineCurrentState"), 0, 1);
        g->addWidget(new QLabel("Requested State:", s), 1, 0);
        g->addWidget(slave_requested_ = Field(s, "MEBECCfgSlaveOnlineRequestedState"), 1, 1);
        // The captions are matched to ec::StateButtons() by position, so a change of the order or
        // number of buttons there needs the same change here.
        const char* captions[] = {"Init", "Bootstrap", "Pre-Op", "Safe-Op", "Op", "Clear Error"};
        int i = 0;
        for (const auto& b : ec::StateButtons()) {
            auto* button = new QPushButton(captions[i], s);
            button->setObjectName(b.name);
            // Three buttons to a row: button 4 goes to row 2 + 4 / 3 = 3, column 1. Six buttons
            // fill rows 2 and 3, which is why the ports begin at row 4.
            g->addWidget(button, 2 + i / 3, i % 3);
            // The handler runs long after this loop, so it gets its own copy of the name.
            const std::string name = b.name;
            connect(button, &QPushButton::clicked, this,
                    [this, name] { BECCfgSlaveOnlineClick(name); });
            ++i;
        }
        const char* letters = "ABCD";
        for (int p = 0; p < 4; ++p) {
            // Port 2 gives the letter C and a field named "MEBECCfgSlaveOnlineDllStatusPortC" in
            // row 6. The four ports use rows 4 to 7, and row 8 takes the spare height.
            const std::string field = std::string("MEBECCfgSlaveOnlineDllStatusPort") + letters[p];
            const std::string label = std::string("LECCfgSlaveOnlineDllStatusPort") + letters[p];
            g->addWidget(Label(s, label.c_str(), QString("Port ") + letters[p] + ":"), 4 + p, 0);
            g->addWidget(port_fields_[p] = Field(s, field.c_str()), 4 + p, 1, 1, 2);
        }
        g->setRowStretch(8, 1);
    }
    void BuildMenu() {
        menu_ = new QMenu(tree_);
        menu_->setObjectName("PMTVECConfig");
        append_ = menu_->addAction("Append Box");
        append_->setObjectName("PMInsertEcDeviceAppendBox");
        insert_before_ = menu_->addAction("Insert Box before");
        insert_before_->setObjectName("PMInsertEcDeviceInsertBox");
        menu_->addAction("Delete box")->setObjectName("PMInsertEcDeviceDeleteBox");
        connect(append_, &QAction::triggered, this,
                [this] { InsertDevice(ec::InsertMode::Append); });
        connect(insert_before_, &QAction::triggered, this,
                [this] { InsertDevice(ec::InsertMode::InsertBefore); });
    }
    void BuildQpl() {
        auto* page = new QWidget(sub_);
        page->setObjectName("TSQPLEC");
        auto* l = new QVBoxLayout(page);
        auto* bar = new QToolBar(page);
        bar->setObjectName("TBECQPL");
        auto* update = Tool(bar, "TBECUpdateQPL", "Update EtherCAT Configuration (QPL View)");
        clip_ = Tool(bar, "TBECATClipBuf", "Copy QPL AT-Specifier to Clipboard");
        clip_->setCheckable(true);
        connect(Tool(bar, "TBECPrintQpl", "Print"), &QToolButton::clicked, this,
                [this] { Print(); });
        l->addWidget(bar);
        l->addWidget(HeaderPanel(page, "PECQPL",
                                 {{&header_qpl_, "LECHeaderQPL"},
                                  {&rev_qpl_, "LECConfigRevQpl"},
                                  {&error_qpl_, "LECErrorQPL"},
                                  {&running_qpl_, "LECRunningQpl"}}));
        memo_ = new QPlainTextEdit(page);
        memo_->setObjectName("MECCfg");
        memo_->setReadOnly(true);
        memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo_->setFont(QFont("Monospace", 8));
        l->addWidget(memo_, 1);
        sub_->addTab(page, "QPL");
        connect(update, &QToolButton::clicked, this, [this] { TBECUpdateQPLClick(); });
        // The button works as a switch: turning it on builds the text and fills the clipboard at
        // once, and while it stays on each later update copies again. Turning it off does nothing
        // more.
        connect(clip_, &QToolButton::clicked, this, [this] {
            if (clip_->isChecked()) TBECUpdateQPLClick();
        });
    }
    void BuildPreferences() {
        auto* page = new QWidget(sub_);
        page->setObjectName("TSECPreferences");
        auto* l = new QVBoxLayout(page);
        auto* names = new QGroupBox("[ Device Names]", page);
        names->setObjectName("GBECDeviceNames");
        auto* nf = new QFormLayout(names);
        // The prefixes are read from these fields at the moment of an update or insertion, so a
        // change takes effect at the next one and does not rename what is already in the tree.
        nf->addRow("Box name prefix:", box_prefix_ = Field(names, "TEEcBoxNamePrefix", false));
        nf->addRow("Drive name prefix:",
                   drive_prefix_ = Field(names, "TEEcDriveNamePrefix", false));
        nf->addRow("Terminal name prefix:",
                   terminal_prefix_ = Field(names, "TEEcTerminalNamePrefix", false));
        auto* qpl = new QGroupBox("[ QPL Configuration]", page);
        qpl->setObjectName("GBECQplConfiguration");
        auto* ql = new QVBoxLayout(qpl);
        ex_domains_ = new QCheckBox("Exclude unconfigured domains", qpl);
        ex_domains_->setObjectName("CBECExDomains");
        suppress_bool_ = new QCheckBox("Suppress boolean declarations", qpl);
        suppress_bool_->setObjectName("CBECSuppressBooleanDecs");
        ql->addWidget(ex_domains_);
        ql->addWidget(suppress_bool_);
        l->addWidget(names);
        l->addWidget(qpl);
        l->addStretch(1);
        sub_->addTab(page, "Preferences");
    }
    // Finds a detail page by its object name; an unknown name gives null, so the names must match
    // kDetailTabs.
    QWidget* Tab(const char* name) const { return detail_->findChild<QWidget*>(name); }
    void ShowConfiguration() {
        sub_->setCurrentWidget(sub_->findChild<QWidget*>("TSECConfiguration"));
    }

    // ---- Settings and database ------------------------------------------------------------
    void ReadSettings(const gui::IniFile& ini) {
        box_prefix_->setText(
            QString::fromStdString(ini.read_string(kSection, "Box name prefix", "Box")));
        drive_prefix_->setText(
            QString::fromStdString(ini.read_string(kSection, "Drive name prefix", "Drive")));
        terminal_prefix_->setText(
            QString::fromStdString(ini.read_string(kSection, "Terminal name prefix", "Term")));
        ex_domains_->setChecked(ini.read_bool(kSection, "Exclude unconfigured domains", false));
        suppress_bool_->setChecked(ini.read_bool(kSection, "Suppress boolean declarations", false));
        const std::string folder = ctx.frame.Settings().ini_path.parent_path().string();
        // The default is worked out from the folder of the settings file. The new value counts at
        // the next opening: a database that is already open stays as it is until it is reset.
        xml_dir_ = ini.read_string("EtherCAT", "XML directory", esi::DefaultXmlDirectory(folder));
    }
    // Writes the preferences only. The description folder is read from the settings but not
    // written back here.
    void WriteSettings(gui::IniFile& ini) const {
        ini.write_string(kSection, "Box name prefix", box_prefix_->text().toStdString());
        ini.write_string(kSection, "Drive name prefix", drive_prefix_->text().toStdString());
        ini.write_string(kSection, "Terminal name prefix", terminal_prefix_->text().toStdString());
        ini.write_bool(kSection, "Exclude unconfigured domains", ex_domains_->isChecked());
        ini.write_bool(kSection, "Suppress boolean declarations", suppress_bool_->isChecked());
    }
    ec::NamePrefixes Prefixes() const {
        // The order is drive, box, terminal, unlike the order on the page. The three values are
        // plain strings, so the compiler would not notice if two were swapped.
        return {drive_prefix_->text().toStdString(), box_prefix_->text().toStdString(),
                terminal_prefix_->text().toStdString()};
    }
    void OpenDatabase() {
        if (db_.Opened()) return;
        QProgressBar* bar = ctx.frame.Progress();
        bar->show();
        // Saved so that the status line gets its former text back after the reading.
        const QString status = ctx.frame.Status()->text();
        ctx.frame.Status()->setText("Processing ...");
        QApplication::setOverrideCursor(Qt::WaitCursor);
        db_.SetCachePath(esi::DefaultCachePath());
        // The cache path and the message handler are set before Open, so that they already apply
        // while the files are read.
        db_.SetNotify([this](const std::string& message) {
            ctx.dialogs.message_box("EtherCAT device descriptions", message, gui::MsgIcon::warning);
        });
        const std::string error = db_.Open(xml_dir_);
        QApplication::restoreOverrideCursor();
        bar->hide();
        ctx.frame.Status()->setText(status);
        header_cfg_->setText(kHeaderText);
        header_qpl_->setText(kHeaderText);
        // Why the database stays closed ("No xml files found in: DIR"), until an opening works.
        if (!error.empty())
            rev_cfg_->setText(QString::fromStdString(error));
        else if (db_error_shown_)
            rev_cfg_->clear();
        // The same label also shows the text of a configuration update. The flag remembers that an
        // opening error stands there, so a later success clears the error but not an update's
        // text.
        db_error_shown_ = !error.empty();
        xml_dir_list_->clear();
        for (const auto& line : db_.DirList()) xml_dir_list_->addItem(QString::fromStdString(line));
    }

    // ---- Configuration ----------------------------------------------------------------------
    bool Running() { return ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1); }
    // A click of a tool that reads from the controller: false after saying that the controller
    // did not answer (in the page's error label and the window's results line).
    bool Answers(QLabel* error) {
        // The red text stays until ECTimerTimer finds the controller running again and puts "no
        // error" in its place with the normal colour.
        if (Running()) return true;
        error->setText(kNoAnswerText);
        error->setStyleSheet(QString("color: %1").arg(QColor(Qt::red).name()));
        ctx.frame.Results()->setText(kNoAnswerText);
        return false;
    }
    static void Green(QLabel* l) { l->setStyleSheet(QString("color: %1").arg(kGreen.name())); }
    // Panel and summary stay hidden until a node is selected and ShowNode decides what to show.
    void InitViews() {
        detail_->setCurrentIndex(0);
        panel_->hide();
        summary_->hide();
    }
    void TBECUpdateCfgClick() {
        if (!Answers(error_cfg_)) return;
        // Opened before the bus is read, because the session looks up the devices in this database
        // during the update.
        OpenDatabase();
        Green(rev_cfg_);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Kept after the update, since the online pages and the state buttons work through it. A
        // new click replaces the former source.
        src_ = ec::OpenMasterSource(ctx.api);
        rev_cfg_->setText(QString::fromStdString(
            session_.Update(src_.get(), ec::DatabaseLookup(db_), Prefixes())));
        QApplication::restoreOverrideCursor();
        // Comes after the normal cursor is back, so the user does not have to answer the messages
        // under a wait cursor.
        TellUnknownDevices();
        FillTree();
    }
    // "Device not found in XML Database", once per identity and read.
    void TellUnknownDevices() {
        for (const auto& id : session_.bus().unknown_devices)
            for (const auto& s : session_.bus().slaves)
                if (s.rec.vendor_id == id[0] && s.rec.product_code == id[1] &&
                    s.rec.revision_number == id[2]) {
                    // The message needs a name, so the first slave with this vendor, product and
                    // revision is taken and the search ends. Three slaves matching one entry give
                    // one message, with the name of the first.
                    ctx.dialogs.message_box("Device not found in XML Database",
                                            ec::UnknownDeviceText(s.name, id),
                                            gui::MsgIcon::warning);
                    break;
                }
    }
    void Show(QTableWidget* t, const ec::Grid& g) { ShowGrid(t, g, images_); }
    void FillTree() {
        images_.Load(session_.bus().icons);
        // Without this, clearing and filling would fire currentItemChanged and itemChanged for
        // half-built items and run ShowNode and NodeEdited on them. The block ends with the
        // function, so no node is selected or shown afterwards.
        const QSignalBlocker block(tree_);
        tree_->clear();
        const auto& tree = session_.tree();
        // Indexed by node number. A node that is not reached from a root keeps nullptr, so users
        // of the list have to test for that.
        items_.assign(tree.nodes.size(), nullptr);
        for (int root : tree.roots) AddItem(root, nullptr);
        tree_->expandAll();
    }
    // The node and, in their order, the nodes under it.
    void AddItem(int node, QTreeWidgetItem* parent) {
        const auto& n = session_.tree().nodes[static_cast<std::size_t>(node)];
        // Either constructor appends the item at the end, so the view has the order of the roots
        // and children lists.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(n.text));
        item->setIcon(0, images_(n.image));
        item->setData(0, Qt::UserRole, n.data);
        item->setData(0, ConfigTreeView::kNodeRole, node);
        // Dragging and editing are given back to slaves alone. Dropping stays off for each item,
        // because the view's own drag handlers decide about drops and do not use these flags.
        Qt::ItemFlags flags = item->flags() & ~Qt::ItemIsDragEnabled & ~Qt::ItemIsDropEnabled;
        if (ec::DataKind(n.data) == ec::kNodeSlave)
            flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
        item->setFlags(flags);
        items_[static_cast<std::size_t>(node)] = item;
        for (int child : n.children) AddItem(child, item);
    }
    // After a drop: the tree in its new order, the dropped node selected.
    void Dropped(int node) {
        FillTree();
        // The node kept its number, so it finds its new item. FillTree's signal block has ended by
        // now, so selecting the item also runs ShowNode.
        if (node >= 0 && node < static_cast<int>(items_.size()))
            tree_->setCurrentItem(items_[static_cast<std::size_t>(node)]);
    }
    std::uint32_t SelectedData() const {
        QTreeWidgetItem* item = tree_->currentItem();
        // Gives 0 when nothing is selected. A caller that must tell this from a real node tests
        // currentItem itself, as ShowNode does.
        return item ? item->data(0, Qt::UserRole).toUInt() : 0;
    }
    void ShowNode() {
        if (tree_->currentItem() == nullptr) return;
        const std::uint32_t data = SelectedData();
        const ec::DetailTabs tabs = ec::TabsFor(session_.bus(), data);
        panel_->setVisible(tabs.panel);
        for (int i = 0; i < detail_->count(); ++i)
            for (const auto& t : kDetailTabs)
                if (detail_->widget(i)->objectName() == t.name)
                    detail_->setTabVisible(i, tabs.*t.visible);
        // A first decision by the kind of node. For a slave or an image, ShowSummary below hides
        // the table again when it has no rows.
        summary_->setVisible(tabs.summary);
        const auto general = ec::GeneralFor(session_.bus(), session_.tree(), data);
        name_->setText(QString::fromStdString(general.name));
        type_->setText(QString::fromStdString(general.type));
        id_->setText(QString::fromStdString(general.id));
        const ec::NodeKind kind = ec::DataKind(data);
        if (kind == ec::kNodeSlave) ShowSlave(ec::DataIndex(data));
        // The -1 asks for the summary without naming a particular slave.
        if (kind == ec::kNodeImage) ShowSummary(-1);
        if (kind == ec::kNodeMaster) ShowMaster();
    }
    void ShowSlave(int s) {
        const auto e = ec::EthercatFor(session_.bus(), s);
        ec_type_->setText(QString::fromStdString(e.type));
        ec_product_->setText(QString::fromStdString(e.product_revision));
        ec_physics_->setText(QString::fromStdString(e.physics));
        previous_->clear();
        for (const auto& p : e.previous_ports) previous_->addItem(QString::fromStdString(p));
        // A list with one entry or none offers no choice, so it is shown greyed.
        previous_->setEnabled(previous_->count() > 1);
        previous_->setCurrentIndex(0);
        Show(sync_grid_, ec::SyncManagerGrid(session_.bus(), s));
        Show(pdo_grid_, ec::PdoListGrid(session_.bus(), s));
        SyncSelected(0);
        PdoSelected(0);
        ShowSummary(s);
        // Set before ShowSlaveOnline, which reads it. The timer and the state buttons also go by
        // this number until another slave is shown.
        slave_ = s;
        ShowSlaveOnline();
    }
    void SyncSelected(int row) {
        QTableWidgetItem* item = sync_grid_->item(row, 0);
        // An empty grid or row -1 has no item; the labels and lists are then asked for with -1, so
        // the former slave's contents do not stay behind.
        const int sync = item ? ec::DataIndex(item->data(Qt::UserRole).toUInt()) : -1;
        assignment_label_->setText(
            QString::fromStdString(ec::PdoAssignmentLabel(session_.bus(), sync)));
        // Setting the tick of a listed item fires itemChanged. Its handler would run before the
        // item's data is set two lines later and could change the wrong PDO.
        const QSignalBlocker block(assignment_);
        assignment_->clear();
        for (const auto& a : ec::PdoAssignment(session_.bus(), sync)) {
            auto* i = new QListWidgetItem(QString::fromStdString(a.text), assignment_);
            i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
            i->setCheckState(a.checked ? Qt::Checked : Qt::Unchecked);
            i->setData(Qt::UserRole, a.data);
        }
    }
    void PdoSelected(int row) {
        QTableWidgetItem* item = pdo_grid_->item(row, 0);
        // As in SyncSelected, -1 stands for no row, so the content grid is filled anew for an
        // empty PDO list too.
        const int pdo = item ? ec::DataIndex(item->data(Qt::UserRole).toUInt()) : -1;
        content_label_->setText(QString::fromStdString(ec::PdoContentLabel(session_.bus(), pdo)));
        Show(content_grid_, ec::PdoContentGrid(session_.bus(), pdo));
    }
    void ShowSummary(int slave) {
        // Kept in a field so that a click on a header can sort the rows again without collecting
        // them anew.
        summary_grid_ = session_.Summary(slave);
        ec::SortGridRows(summary_grid_, 4, ec::SortKind::Text, true);
        summary_bits_ = ~summary_bits_;
        // Row 0 is the header, so a size of 1 means there is nothing to list and the table is
        // hidden.
        summary_->setVisible(summary_grid_.rows.size() > 1);
        Show(summary_, summary_grid_);
    }
    void SortSummary(int column) {
        ec::SortSummaryByHeader(summary_grid_, column, summary_bits_);
        Show(summary_, summary_grid_);
    }
    // Reached both by editing in the tree and through NameChanged, which sets the item's text.
    // This is where the new name enters the session; ShowNode then brings the name field into
    // line.
    void NodeEdited(QTreeWidgetItem* item) {
        const std::uint32_t data = item->data(0, Qt::UserRole).toUInt();
        if (ec::DataKind(data) != ec::kNodeSlave) return;
        auto& slaves = session_.bus().slaves;
        const int s = ec::DataIndex(data);
        if (s >= static_cast<int>(slaves.size())) return;
        // Keeps at most 64 characters: of a name of 70, the last 6 are cut off.
        slaves[s].display_name = item->text(0).left(64).toStdString();
        ShowNode();
    }
    void NameChanged() {
        const std::uint32_t data = SelectedData();
        const ec::NodeKind kind = ec::DataKind(data);
        // The master and image nodes have no slave behind them, so typing there renames nothing.
        if (kind == ec::kNodeMaster || kind == ec::kNodeImage) return;
        const int s = ec::DataIndex(data);
        const auto& nodes = session_.tree().slave_node;
        // slave_node leads from the slave's index to its tree node; a negative entry means the
        // slave has none.
        if (s >= static_cast<int>(nodes.size()) || nodes[s] < 0) return;
        const auto node = static_cast<std::size_t>(nodes[s]);
        // Setting the text fires itemChanged, so NodeEdited stores the name; it is not stored here
        // as well.
        if (node < items_.size() && items_[node] != nullptr)
            items_[node]->setText(0, name_->text());
    }

    // ---- Insertion --------------------------------------------------------------------------
    void PopUp(const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        if (item == nullptr) return;
        // The menu's actions work on the selected node, so the node under the mouse is selected
        // before the menu opens.
        tree_->setCurrentItem(item);
        const ec::NodeKind kind = ec::DataKind(SelectedData());
        if (kind != ec::kNodeMaster && kind != ec::kNodeSlave) return;
        insert_before_->setVisible(kind == ec::kNodeSlave);
        // The signal gives the position in the viewport of the tree, so the viewport does the
        // conversion to the screen.
        menu_->popup(tree_->viewport()->mapToGlobal(at));
    }
    void InsertDevice(ec::InsertMode mode) {
        OpenDatabase();
        const std::uint32_t data = SelectedData();
        const auto& slaves = session_.bus().slaves;
        // With the master selected, the first slave stands in, and its physics and port labels go
        // to the dialog. On an empty bus index 0 is out of range and has_slave becomes false.
        const int s = ec::DataKind(data) == ec::kNodeSlave ? ec::DataIndex(data) : 0;
        const bool has_slave = s < static_cast<int>(slaves.size());
        int result = InsertEcDeviceDialog::kShowAgain;
        // The dialog can ask to be shown again, and it is prepared afresh for each showing. The
        // limit ends the loop even if it keeps asking; without an acceptance nothing is inserted.
        for (int shows = 0;
             result == InsertEcDeviceDialog::kShowAgain && shows < ec::kMaxInsertDialogShows;
             ++shows) {
            insert_->Prepare(has_slave ? slaves[s].physics : "",
                             has_slave ? slaves[s].port_labels : std::array<std::string, 4>{},
                             has_slave, mode, db_);
            result = insert_->exec();
        }
        if (result != QDialog::Accepted) return;
        const int port = insert_->ChosenPort();
        // Without a slave the new device is placed relative to master 0, otherwise relative to the
        // selected node, which may be the master itself.
        session_.Insert(ec::DeviceAsRecords(db_, insert_->ChosenDevice()),
                        has_slave ? data : ec::NodeData(0, ec::kNodeMaster), mode, port,
                        Prefixes());
        FillTree();
    }

    // ---- Online pages -----------------------------------------------------------------------
    void ShowMaster() {
        wire::ec_ioctl_master_t m{};
        // Before the first update there is no source. In that case, or when the read fails, the
        // values shown last remain.
        if (!src_ || src_->Master(m) != 0) return;
        master_state_->setText(QString::fromStdString(ec::MasterPhaseText(m.phase)));
        master_domains_->setText(QString::number(m.domain_count));
        std::vector<std::optional<std::uint8_t>> states;
        for (const auto& s : session_.bus().slaves) {
            wire::ec_ioctl_slave_t r{};
            // A slave that cannot be read still gets an entry, an empty one, so that entry i
            // belongs to slave i. If the second of three fails, the list is value, empty, value.
            states.push_back(src_->Slave(s.rec.position, r) == 0
                                 ? std::optional<std::uint8_t>(r.al_state)
                                 : std::nullopt);
        }
        master_grid_ = ec::MasterSlavesGrid(session_.bus(), session_.tree(), states);
        Show(master_slaves_, master_grid_);
        // Comes after the grid is filled, because the wanted width is measured from the cells.
        FitNumberColumn();
        ShowCounters();
    }
    // The "Number" column is indented by tree level: it grows to its widest number, but not
    // beyond the room the other columns leave in the grid (a deep chain's indentation would push
    // the grid into scrolling; the indentation is cut there, not the numbers). A narrower width
    // set by hand widens again; it never goes below its width at the start.
    void FitNumberColumn() {
        QTableWidget* t = master_slaves_;
        int others = 0;
        for (int c = 1; c < t->columnCount(); ++c) others += t->columnWidth(c);
        // With a viewport of 900 and other columns of 700 the room is 200: a wish of 260 becomes
        // 200 and one of 120 becomes 140. With a viewport of 600 the difference is -100, and max
        // makes the room 140, so clamp keeps a lower bound not above the upper one.
        const int room = std::max(kNumberColumnPixels, t->viewport()->width() - others);
        // QTableView makes this function protected while QAbstractItemView has it public; the cast
        // reaches it, and the call is still virtual.
        const int width = std::clamp(static_cast<QAbstractItemView*>(t)->sizeHintForColumn(0),
                                     kNumberColumnPixels, room);
        // A column widened by hand stays as long as it fits: at a computed width of 150 and a room
        // of 200, 180 is kept, while 220 is set to 150.
        if (t->columnWidth(0) < width || t->columnWidth(0) > room) t->setColumnWidth(0, width);
    }
    // Reads the master alone and not the slaves, so ECTimerTimer can afford it on each tick.
    void ShowCounters() {
        wire::ec_ioctl_master_t m{};
        if (!src_ || src_->Master(m) != 0) return;
        Show(master_counters_, ec::MasterCountersGrid(m));
    }
    void ShowSlaveOnline() {
        // An update may have read a bus with fewer slaves since slave_ was set, so the index is
        // checked against the present list.
        if (!src_ || slave_ < 0 || slave_ >= static_cast<int>(session_.bus().slaves.size())) return;
        wire::ec_ioctl_slave_t r{};
        const bool ok = src_->Slave(session_.bus().slaves[slave_].rec.position, r) == 0;
        // A failed read gives an empty state, and the port fields are emptied too, so old values
        // do not pass for current ones.
        const std::string current = ok ? ec::AlStateText(r.al_state) : "";
        slave_current_->setText(QString::fromStdString(current));
        // The request learns the present state first; the text of the requested state is taken
        // after that.
        request_.Refresh(current);
        slave_requested_->setText(QString::fromStdString(request_.Requested()));
        for (int p = 0; p < 4; ++p)
            port_fields_[p]->setText(ok ? QString::fromStdString(ec::PortLinkText(r.ports[p]))
                                        : "");
    }
    void BECCfgSlaveOnlineClick(const std::string& button) {
        // Press turns the button's name into the state to ask for. No state, no source or no valid
        // slave means nothing is sent.
        const auto state = request_.Press(button);
        if (!state || !src_ || slave_ < 0 ||
            slave_ >= static_cast<int>(session_.bus().slaves.size()))
            return;
        slave_requested_->setText(QString::fromStdString(request_.Requested()));
        // This only asks for the state. What the slave then reports appears when ShowSlaveOnline
        // next reads it.
        src_->SlaveState(session_.bus().slaves[slave_].rec.position, *state);
    }
    void ECTimerTimer() {
        const QString active =
            detail_->currentWidget() ? detail_->currentWidget()->objectName() : QString();
        // True at ticks 0, 5, 10 and so on. The slower rhythm is for the pages that read slaves.
        const bool fifth = tick_ % 5 == 0;
        // isVisible is also false when another page or sub-page is in front, so the online values
        // are read only while they can be seen.
        if (panel_->isVisible() && active == "TSECCfgMasterOnline") {
            ShowCounters();
            if (fifth) ShowMaster();
        }
        if (panel_->isVisible() && active == "TSECCfgSlaveOnline" && fifth) ShowSlaveOnline();
        // Counted before the running test, so the rhythm goes on while the controller is stopped.
        ++tick_;
        if (!Running()) return;
        read_ = true;
        for (QLabel* l : {error_cfg_, error_qpl_}) {
            l->setText("no error");
            l->setStyleSheet({});
        }
        static const char* kDots[] = {"", " .", " ..", " ..."};
        const QString text = QString("EtherCAT Running") + kDots[running_counter_];
        // Runs 0, 1, 2, 3, 0, so the text gains one dot per tick and starts again after three. The
        // counter moves only while the controller runs.
        running_counter_ = (running_counter_ + 1) % 4;
        for (QLabel* l : {running_cfg_, running_qpl_}) {
            l->setText(text);
            Green(l);
        }
    }

    // ---- QPL view ---------------------------------------------------------------------------
    void TBECUpdateQPLClick() {
        // Cleared before the test, so that without an answer the view is empty and does not show
        // an old text as if it were new.
        memo_->clear();
        if (!Answers(error_qpl_)) return;
        Green(rev_qpl_);
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        // Built from the session as it stands, with insertions and changed assignments. The bus is
        // not read again here; TBECUpdateCfgClick does that.
        const auto text =
            ec::BuildDeclarations(session_.bus(), session_.Rows(-1),
                                  ec::DeclOptions{ex_domains_->isChecked(), ec::DateText(t)});
        memo_->setPlainText(QString::fromStdString(text.memo));
        rev_qpl_->setText(QString::fromStdString(text.header) + " " + ec::kOnlineText);
        if (clip_->isChecked())
            QApplication::clipboard()->setText(
                QString::fromStdString(ec::ClipboardText(text.clipboard)));
    }

    QTabWidget* sub_ = nullptr;
    ConfigTreeView* tree_ = nullptr;
    // The item of each node, by node number. The tree owns the items, so the pointers hold until
    // the next clearing.
    std::vector<QTreeWidgetItem*> items_;
    QWidget* panel_ = nullptr;
    QTabWidget* detail_ = nullptr;
    QTableWidget *summary_ = nullptr, *sync_grid_ = nullptr, *pdo_grid_ = nullptr,
                 *content_grid_ = nullptr, *master_slaves_ = nullptr, *master_counters_ = nullptr;
    // Without a value until HeaderPanel stores the labels during the build.
    QLabel *header_cfg_, *rev_cfg_, *error_cfg_, *running_cfg_, *header_qpl_, *rev_qpl_,
        *error_qpl_, *running_qpl_;
    QLabel *assignment_label_ = nullptr, *content_label_ = nullptr;
    QListWidget *assignment_ = nullptr, *xml_dir_list_ = nullptr;
    QLineEdit *name_, *type_, *id_, *ec_type_, *ec_product_, *ec_physics_, *master_state_,
        *master_domains_, *slave_current_, *slave_requested_;
    std::array<QLineEdit*, 4> port_fields_{};
    QComboBox* previous_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction *append_ = nullptr, *insert_before_ = nullptr;
    QToolButton* clip_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QLineEdit *box_prefix_, *drive_prefix_, *terminal_prefix_;
    QCheckBox *ex_domains_, *suppress_bool_;
    InsertEcDeviceDialog* insert_ = nullptr;

    // Holds the bus and its tree, from which the views are filled; changes belong here first,
    // since FillTree discards what is only in the view.
    ec::EcSession session_;
    ImageList images_;
    esi::EcXmlDatabase db_;
    std::string xml_dir_;
    // Empty until the first successful click on update, so the online functions test it before
    // use.
    std::unique_ptr<ec::MasterSource> src_;
    ec::StateRequest request_;
    // The rows as last shown, kept so that a header click can sort them without a new read.
    ec::Grid summary_grid_, master_grid_;
    unsigned summary_bits_ = 0, master_sort_ = 0;
    // slave_ is an index into the session's slaves, -1 for none. It is not the position on the
    // bus, which is taken from the slave's record for each read.
    int slave_ = -1, tick_ = 0, running_counter_ = 0;
    bool db_error_shown_ = false;  // the revision label shows why the database did not open
    bool read_ = false;            // the running state has been read once
};

}  // namespace
}  // namespace zmu::diag

// Stands outside the namespaces, hence the full class name. The name "TSEtherCAT" is also the one
// RunningChanged passes to TabVisible, so the two must stay equal.
ZMU_DIAG_PAGE(EthercatPage, "TSEtherCAT", 0, zmu::diag::EthercatPage)
