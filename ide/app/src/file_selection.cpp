// "File Selection": the start-up dialog that asks for a valid system file, on the PC or on a
// controller reached through a URL.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "zmu/ide/editor_forms.h"

namespace zmu::ide {
namespace {

// Asks for a system file until connecting with it gives a usable status, or until the user quits
// the program. Both open buttons put the chosen path into the label LFileName and then run the OK
// handler, which reads the label, stores the name in the project, connects and closes the dialog
// on success. UseWebServices decides which project field takes the name and whether the link must
// be usable as well. NeedsSystemFile is the test made beforehand and also sets that switch back to
// local.
QPushButton* push(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

bool needs_file(int status) {
    // These two statuses are the ones that another file can cure. Any other status, being offline
    // included, doesn't hold the user in this dialog.
    return status == kNoSystemFile || status == kUnknownModel;
}

}  // namespace

TFileSelectionDlg::TFileSelectionDlg(EditorWorkspace& ws, QWidget* parent)
    : QDialog(parent), ws_(ws) {
    setObjectName("FileSelectionDlg");
    setWindowTitle("File Selection");
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    auto* local = new QWidget(pages);
    local->setObjectName("Local");
    auto* l = new QVBoxLayout(local);
    l->addWidget(new QLabel("No valid system file (system.dat) found!", local));
    l->addWidget(new QLabel("Please select ...", local));
    QPushButton* open = push(local, "OpenBtn", "Open ...");
    l->addWidget(open);
    l->addWidget(new QLabel("For more information see help file (axde.hlp)", local));
    pages->addTab(local, "Local");
    auto* remote = new QWidget(pages);
    remote->setObjectName("Remote");
    auto* r = new QVBoxLayout(remote);
    auto* group = new QGroupBox("Remote File Selection", remote);
    auto* g = new QVBoxLayout(group);
    URL = new QLineEdit("http://192.168.1.10:10001", group);
    URL->setObjectName("URL");
    URL->setToolTip("Specify URL");
    g->addWidget(new QLabel("http://<IP address>:<TCP port>", group));
    g->addWidget(URL);
    QPushButton* open_remote = push(group, "OpenRemote", "Open Remote ...");
    g->addWidget(open_remote);
    r->addWidget(group);
    MemoLogMessages = new QPlainTextEdit(remote);
    MemoLogMessages->setObjectName("MemoLogMessages");
    // The log is output alone: OpenRemoteClick replaces its text on each attempt.
    MemoLogMessages->setReadOnly(true);
    r->addWidget(MemoLogMessages);
    pages->addTab(remote, "Remote");
    layout->addWidget(pages);
    // The label is more than display: it holds the current choice, and the handlers read the file
    // name back from it.
    LFileName = new QLabel(QString::fromStdString(ws.session().project.SystemFileName), this);
    LFileName->setObjectName("LFileName");
    layout->addWidget(LFileName);
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = push(this, "OKBtn", "OK");
    QPushButton* quit = push(this, "CancelBtn", "Quit");
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, &TFileSelectionDlg::OpenBtnClick);
    connect(open_remote, &QPushButton::clicked, this, &TFileSelectionDlg::OpenRemoteClick);
    connect(ok, &QPushButton::clicked, this, &TFileSelectionDlg::OKBtnClick);
    connect(quit, &QPushButton::clicked, this, &TFileSelectionDlg::CancelBtnClick);
}

// Not a pure query: when it returns true it has switched web services off, so that the dialog
// begins with the local case. When it returns false the project is untouched.
bool TFileSelectionDlg::NeedsSystemFile() {
    if (!needs_file(ws_.frame().GetConnectionStatus())) return false;
    ws_.session().project.UseWebServices = false;
    return true;
}

void TFileSelectionDlg::OpenBtnClick() {
    const std::string current = LFileName->text().toStdString();
    // The dialog starts in the folder of the present file: "C:/axde/system.dat" gives "C:/axde",
    // and a bare name gives an empty folder.
    const auto chosen = ws_.session().dialogs.choose_file(gui::FileRequest::open(
        kSystemFilter, current, std::filesystem::path(current).parent_path().string()));
    if (!chosen) return;
    LFileName->setText(QString::fromStdString(*chosen));
    // Cleared before OKBtnClick connects again, as the earlier connection was made with another
    // file. The label has to be set by then too, because OKBtnClick takes the name from it.
    ws_.session().connection.ConnectDone = 0;
    OKBtnClick();
}

void TFileSelectionDlg::OKBtnClick() {
    IdeSession& s = ws_.session();
    const std::string file = LFileName->text().toStdString();
    const bool local = !s.project.UseWebServices;
    // The second field is used in one case alone: web services on and LocalFileSystem off. Web
    // services with a local file system still store the name as the PC's system file.
    if (local || s.project.LocalFileSystem)
        s.project.SystemFileName = file;
    else
        s.project.SysFileNameX = file;
    ws_.frame().ConnectController();
    // A local file needs no usable link, so the program can start without a controller as long as
    // the file is valid. Over web services both the link and the file must be good; otherwise the
    // dialog stays open and beeps.
    if ((local || ws_.frame().IsLinkUsable()) && !needs_file(ws_.frame().GetConnectionStatus())) {
        accept();
        return;
    }
    s.dialogs.beep();
}

void TFileSelectionDlg::CancelBtnClick() {
    reject();
    // Without a system file there is nothing to go on with, so quitting the dialog closes the main
    // window too.
    ws_.frame().FrameWidget().close();
}

void TFileSelectionDlg::OpenRemoteClick() {
    IdeSession& s = ws_.session();
    s.connection.ConnectDone = 0;
    s.project.UseWebServices = true;
    s.project.Url = URL->text().toStdString();
    // This first connect tries the URL before a file is chosen, since the browser needs a working
    // link to list files. OKBtnClick connects a second time with the chosen file.
    ws_.frame().ConnectController();
    QString lines;
    for (const std::string& line : s.log.LogLines()) lines += QString::fromStdString(line) + "\n";
    MemoLogMessages->setPlainText(lines);
    // Emptied after copying, so that the next attempt shows its own lines and not those of earlier
    // ones.
    s.log.Clear();
    // The dialog stays open with the log on view, and the user can correct the URL and try again.
    if (!ws_.frame().IsLinkUsable()) return;
    TfrmVirtualLView& b = ws_.browser();
    b.SetCaptionSuffix(s.project.Url);
    const std::string file = LFileName->text().toStdString();
    // A name that starts with a slash is taken for a controller path and kept; a PC name such as
    // "system.dat" is replaced by the service root.
    b.SetPath(file.starts_with('/') ? file : std::string(kServiceRoot));
    if (b.exec() != QDialog::Accepted) return;
    LFileName->setText(QString::fromStdString(b.GetPath()));
    OKBtnClick();
    // Comes after OKBtnClick because that is where the chosen name enters the project; the URL was
    // stored above.
    ws_.frame().WriteProject();
}

}  // namespace zmu::ide
