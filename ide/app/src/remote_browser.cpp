// "Remote Directory List": lists a directory of the controller, navigates and picks a path.
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "zmu/ide/editor_forms.h"

namespace zmu::ide {
namespace {

// One column of the list. The right flag aligns the cells of that column to the right when the
// rows are filled; it does not touch the header.
struct Column {
    const char* caption;
    int width;
    bool right;
};
// The position in this table is the column index that tlbtnReportClick uses for setText, and the
// column count is written as a literal 5 in the constructor and in the cell loop. A new or moved
// column has to be changed in these places together.
constexpr Column kColumns[] = {{"Name", 175, false},
                               {"Size", 75, true},
                               {"Date", 150, false},
                               {"Modified", 100, false},
                               {"Attributes", 150, true}};

}  // namespace

TfrmVirtualLView::TfrmVirtualLView(EditorWorkspace& ws, QWidget* parent)
    : QDialog(parent), ws_(ws) {
    setObjectName("frmVirtualLView");
    setWindowTitle("Remote Directory List");
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QToolBar(this);
    const auto tool = [&](const char* name, const char* text, const char* hint) {
        QAction* a = tools->addAction(text);
        a->setObjectName(name);
        if (hint) a->setToolTip(hint);
        return a;
    };
    connect(tool("tlbtnUpOneLevel", "Up", "Up One Level"), &QAction::triggered, this,
            &TfrmVirtualLView::tlbtnUpOneLevelClick);
    connect(tool("tlbtnReport", "List", "Report View"), &QAction::triggered, this,
            &TfrmVirtualLView::tlbtnReportClick);
    connect(tool("OK", "OK", nullptr), &QAction::triggered, this, &QDialog::accept);
    connect(tool("Quit", "Quit", nullptr), &QAction::triggered, this, &QDialog::reject);
    layout->addWidget(tools);
    cmbxPath = new QComboBox(this);
    cmbxPath->setObjectName("cmbxPath");
    cmbxPath->setEditable(true);
    cmbxPath->setEditText("/");
    layout->addWidget(cmbxPath);
    connect(cmbxPath->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { lstvwVirtualListDblClick(false); });
    lstvwVirtualList = new QTreeWidget(this);
    lstvwVirtualList->setObjectName("lstvwVirtualList");
    lstvwVirtualList->setRootIsDecorated(false);
    lstvwVirtualList->setColumnCount(5);
    QStringList headers;
    for (const Column& c : kColumns) headers << c.caption;
    lstvwVirtualList->setHeaderLabels(headers);
    for (int i = 0; i < 5; ++i) lstvwVirtualList->setColumnWidth(i, kColumns[i].width);
    layout->addWidget(lstvwVirtualList);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setWordWrap(true);
    lblMessage->hide();
    layout->addWidget(lblMessage);
    connect(lstvwVirtualList, &QTreeWidget::itemDoubleClicked, this,
            [this] { lstvwVirtualListDblClick(true); });
    connect(lstvwVirtualList, &QTreeWidget::itemClicked, this,
            [this] { lstvwVirtualListDblClick(false); });
    resize(680, 400);
}

// Returns the edit text, not a list entry, so it gives whatever was last typed or set by
// navigation, be it a file or a directory; path_is_file tells which.
std::string TfrmVirtualLView::GetPath() const {
    return cmbxPath->currentText().toStdString();
}
void TfrmVirtualLView::SetPath(const std::string& path) {
    cmbxPath->setEditText(QString::fromStdString(path));
}

void TfrmVirtualLView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Runs at every show. The path handed in is taken to name a file, so its directory is listed and
// the full path is put back afterwards. path_is_file has to be set last, because tlbtnReportClick
// clears it.
void TfrmVirtualLView::FormActivate() {
    setWindowTitle(QString::fromStdString("Remote Directory List - " + suffix_));
    const std::string saved = GetPath();
    SetPath(RemoveLastComponent(saved));
    tlbtnReportClick();
    SetPath(saved);
    path_is_file = true;
}

void TfrmVirtualLView::tlbtnReportClick() {
    path_is_file = false;  // the listed path is a directory from now on
    lstvwVirtualList->clear();
    items_.clear();
    // A refused listing reaches the connection's error routine, which ends the online mode; the
    // browser says so in its own line instead of leaving the user with an empty list.
    const int& status = ws_.session().connection.ConnectionStatus;
    // Taken before the listing, since list() can change the status behind the reference; comparing
    // both values tells a connection lost during this call from one that was already offline.
    const bool was_online = status == kOnline;
    if (RemoteFileSystem* fs = ws_.files().remote())
        for (const RemoteEntry& e : fs->list(GetPath())) items_.push_back(MakeFileItem(e));
    // An empty result, a refused listing and an absent remote file system all end here; the two
    // flags passed on let the text tell them apart.
    const bool unlisted = items_.empty();
    lblMessage->setText(unlisted ? QString::fromStdString(UnlistedDirectoryText(
                                       GetPath(), was_online && status != kOnline,
                                       ws_.session().connection.WebMode && status != kOnline))
                                 : QString());
    lblMessage->setVisible(unlisted);
    // Sorting must come before the rows are made: row n of the widget stands for items_[n], and
    // lstvwVirtualListDblClick looks the entry up by that index.
    SortFileItems(items_);
    for (const TFileItem& i : items_) {
        auto* row = new QTreeWidgetItem(lstvwVirtualList);
        row->setText(0, QString::fromStdString(i.name));
        row->setText(1, QString::number(i.size));
        row->setText(2, QString::fromStdString(DateText(i.mtime)));
        row->setText(3, QString::fromStdString(TimeText(i.mtime)));
        row->setText(4, QString::fromStdString(ModeText(i.mode)));
        for (int c = 0; c < 5; ++c)
            if (kColumns[c].right) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        row->setIcon(0, style()->standardIcon(i.image == 0   ? QStyle::SP_DirIcon
                                              : i.image == 2 ? QStyle::SP_FileLinkIcon
                                                             : QStyle::SP_FileIcon));
    }
}

// Handles both kinds of click; sender is true only for a double click. A directory is entered and
// listed, while a regular file only changes the path, and a double click on it also closes the
// dialog with accept.
void TfrmVirtualLView::lstvwVirtualListDblClick(bool sender) {
    const int row = lstvwVirtualList->indexOfTopLevelItem(lstvwVirtualList->currentItem());
    // Without a current row the index is -1 and nothing happens.
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    const TFileItem item = items_[static_cast<std::size_t>(row)];
    if (item.name == ".") return;
    std::string path = GetPath();
    // Drop the file name left by an earlier choice, so that the new name replaces it. With
    // "/a/x.dat" in the field, a click on y.dat gives y.dat in /a and not a path below x.dat.
    if (path_is_file) {
        path = RemoveLastComponent(path);
        path_is_file = false;
    }
    bool refresh = true;
    if (IsRegularFile(item.mode)) {
        refresh = false;
        path_is_file = true;
    }
    path = item.name == ".." ? RemoveLastComponent(path) : JoinPath(path, item.name);
    SetPath(path);
    if (IsRegularFile(item.mode) && sender) accept();
    if (refresh) tlbtnReportClick();
}

// Goes to the parent of the listed directory. If the path holds a file name, that goes first, so
// "/a/b/x.dat" is cut to the directory b and then to a, which is listed.
void TfrmVirtualLView::tlbtnUpOneLevelClick() {
    std::string path = GetPath();
    if (path_is_file) {
        path = RemoveLastComponent(path);
        path_is_file = false;
    }
    SetPath(RemoveLastComponent(path));
    tlbtnReportClick();
}

}  // namespace zmu::ide
