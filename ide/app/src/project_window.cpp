// The project window: the settings of the open project, edited in place.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"

namespace zmu::ide {

namespace {
// Shows the session's project as a form and writes changes back into it. LoadProjectForm copies
// project and connection state into the widgets, and StoreProjectForm copies the widgets back.
// Most widget signals reach StoreProjectForm through UpdateBuffer, which does nothing while ready_
// is false, so filling the form does not write it back half done. Colours, the local file flags
// and files picked in the local dialogs are written to the project directly. Both ways of saving
// store the form first, then write the project and connect again.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// Both a message and a marker: StoreProjectForm and OpenBtnFileNameXClick compare a field's text
// with it to tell a failed check from a real name.
constexpr char kInvalidFile[] = "Invalid File!";

// A name of the Web Services page that is looked for on the controller.
struct WebName {
    QLineEdit* edit;
    const char* caption;
    // Refers to the string in the session's project, so a WebName should live no longer than the
    // call it is built for.
    const std::string& name;
    bool local;  // taken from the PC: not looked for
};

// The existence test of the web-service names while the link is usable: a missing name shows
// "Invalid File!" in red; a name the service cannot answer for keeps its text and is named in
// the note under the fields (asking would end the online mode).
void CheckWebNames(FrameServices& frame, QLabel* note, std::initializer_list<WebName> names) {
    QStringList unchecked;
    EditorWorkspace* ws = EditorWorkspace::of(frame);
    for (const WebName& n : names) {
        // Clears the red of an earlier check, also for names that are skipped below.
        n.edit->setStyleSheet("");
        if (n.local || !ws || !frame.IsLinkUsable()) continue;
        // An empty name is not sent to the service at all: it passes this test and the next one
        // and ends up marked as invalid.
        if (!n.name.empty() && !ServiceCanCheck(n.name)) {
            unchecked << QString::fromStdString(UncheckedNameText(n.caption, n.name));
            continue;
        }
        // Only an answer of 1 counts as found; any other result marks the field.
        if (!n.name.empty() && ws->files().fioLstat(n.name) == 1) continue;
        // setText does not emit textEdited, so the message is not taken for user input and stored.
        n.edit->setText(kInvalidFile);
        n.edit->setStyleSheet("color: red;");
    }
    note->setText(unchecked.join('\n'));
    note->setVisible(!unchecked.isEmpty());
}
}  // namespace

void TChldProject::SaveCommand(bool save_as) {
    if (save_as)
        SaveProjectAs();
    else
        SaveProject();
}

// Builds the pages, connects the signals and then loads the form. Loading needs the widgets of all
// pages, so it comes last.
TChldProject::TChldProject(FrameServices& frame, QWidget* parent)
    : ChildWindow(ChildKind::project, parent), frame_(frame) {
    setObjectName("ChldProject");
    resize(649, 400);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* autosave = new QGroupBox("Autosave", this);
    (new QVBoxLayout(autosave))
        ->addWidget(DesktopAutoSave = named(new QCheckBox("Desktop", autosave), "DesktopAutoSave"));
    auto* logbox = new QGroupBox("Log Messages", this);
    CBLogMessages = named(new QComboBox(logbox), "CBLogMessages");
    CBLogMessages->addItems({"Watch Nothing", "Watch Log Warnings", "Watch Log Errors"});
    (new QVBoxLayout(logbox))->addWidget(CBLogMessages);
    auto* web = new QGroupBox("Web Services", this);
    (new QVBoxLayout(web))
        ->addWidget(EnvUseWebServices =
                        named(new QCheckBox("Use Web Services", web), "EnvUseWebServices"));
    top->addWidget(autosave);
    top->addWidget(logbox);
    top->addWidget(web);
    layout->addLayout(top);

    PageControl = named(new QTabWidget(this), "PageControl");
    auto* env = named(new QWidget, "Environment");
    auto* envform = new QFormLayout(env);
    auto* open_sys = named(new QPushButton("...", env), "OpenSysEnv");
    EnvSystemFileName = named(new QLabel(env), "EnvSystemFileName");
    auto* sysrow = new QHBoxLayout;
    sysrow->addWidget(open_sys);
    sysrow->addWidget(EnvSystemFileName, 1);
    // Each file name on a line of its own under its caption: a full path stays readable in the
    // window's design width.
    envform->addRow(new QLabel("Parameter System Filename (system.dat):", env));
    envform->addRow(sysrow);
    auto* open_os = named(new QPushButton("...", env), "OpenZrtosEnv");
    EnvZrtosFileName = named(new QLabel(env), "EnvZrtosFileName");
    auto* osrow = new QHBoxLayout;
    osrow->addWidget(open_os);
    osrow->addWidget(EnvZrtosFileName, 1);
    envform->addRow(new QLabel("Operating System Filename (zrmos.elf / zrtos.btl):", env));
    envform->addRow(osrow);
    auto* card = new QGroupBox("Card Nr.", env);
    cbSelCardNr = named(new QComboBox(card), "cbSelCardNr");
    (new QVBoxLayout(card))->addWidget(cbSelCardNr);
    envform->addRow(card);
    PageControl->addTab(env, "Environment");

    auto* ws = named(new QWidget, "WebServices");
    auto* wsform = new QFormLayout(ws);
    // A name with its browse button (tag: the button's place in `browse_`) and, for the system
    // and OS files, its "Local File" box: the file is taken from the PC and copied over.
    auto file_row = [this, ws, wsform](const char* caption, QLineEdit*& edit, const char* edit_name,
                                       int tag, QCheckBox** box, const char* box_name) {
        // The tag is the place in this list, in browse_ and in the edits array of
        // OpenBtnFileNameXClick: system, OS, device, remote path. The three orders must stay the
        // same.
        static constexpr const char* kBrowseNames[] = {"OpenBtnSysFileNameX", "OpenBtnOSFileNameX",
                                                       "OpenBtnDevFileNameX",
                                                       "OpenBtnTmpFileNameX"};
        auto* row = new QHBoxLayout;
        row->addWidget(edit = named(new QLineEdit(ws), edit_name), 1);
        auto* browse = named(new QPushButton("...", ws), kBrowseNames[tag]);
        browse->setFixedWidth(30);
        browse_[static_cast<std::size_t>(tag)] = browse;
        connect(browse, &QPushButton::clicked, this, [this, tag] { OpenBtnFileNameXClick(tag); });
        row->addWidget(browse);
        // Rows without a local choice pass a null box and get no check box.
        if (box) row->addWidget(*box = named(new QCheckBox("Local File", ws), box_name));
        wsform->addRow(caption, row);
    };
    file_row("System File Name:", EnvSystemFileNameX, "EnvSystemFileNameX", 0, &cbLocalFileSystem,
             "cbLocalFileSystem");
    file_row("OS File Name:", EnvOSFileNameX, "EnvOSFileNameX", 1, &cbLocalFileBoot,
             "cbLocalFileBoot");
    file_row("Device File Name:", EnvDeviceFileNameX, "EnvDeviceFileNameX", 2, nullptr, nullptr);
    file_row("Tmp. Remote Path:", edEnvRemoteTmpPathX, "edEnvRemoteTmpPathX", 3, nullptr, nullptr);
    wsform->addRow("URL:", EnvURLX = named(new QLineEdit(ws), "EnvURLX"));
    auto* reconnect = named(new QPushButton("Reconnect", ws), "BReconnect");
    wsform->addRow(reconnect);
    // Not kept in a member: LoadProjectForm finds this label by its object name, and CheckWebNames
    // uses the result without a null test, so both places must change together.
    auto* unchecked = named(new QLabel(ws), "laRemoteCheck");
    unchecked->setWordWrap(true);
    unchecked->hide();
    wsform->addRow(unchecked);
    PageControl->addTab(ws, "Web Services");
    auto* graphic = named(new QWidget, "Graphic");
    auto* ggrid = new QGridLayout(graphic);
    static constexpr const char* kShowCaptions[] = {"show real position", "show desired position",
                                                    "show real velocity", "show desired velocity",
                                                    "show Position Grid", "show Velocity Grid",
                                                    "show Marks"};
    // In the order of the show flags: rp, dp, rv, dv, grid pos, grid vel, marks.
    static constexpr const char* kShowNames[] = {"cbShowRp",   "cbShowDp",      "cbShowRv",
                                                 "cbShowDv",   "cbShowGridPos", "cbShowGridVel",
                                                 "cbShowMarks"};
    static constexpr int kShowOrder[] = {0, 2, 1, 3, 4, 5, 6};  // captions: rp, rv, dp, dv, ...
    for (int row = 0; row < 7; ++row) {
        const int flag = kShowOrder[row];
        show_boxes_[static_cast<std::size_t>(flag)] =
            named(new QCheckBox(kShowCaptions[row], graphic), kShowNames[flag]);
        ggrid->addWidget(show_boxes_[static_cast<std::size_t>(flag)], row, 0);
        connect(show_boxes_[static_cast<std::size_t>(flag)], &QCheckBox::toggled, this,
                [this] { UpdateBuffer(); });
    }
    // Button i edits Colors[i] and shapes_[i] shows it, so these lists follow the order of the
    // project's colours.
    static constexpr const char* kColorButtons[] = {"clRP", "clDP", "clRV", "clDV", "clGrids"};
    static constexpr const char* kColorCaptions[] = {"Real Position", "Desired Position",
                                                     "Real Velocity", "Desired Velocity", "Grids"};
    for (int i = 0; i < 5; ++i) {
        auto* b = named(new QPushButton(kColorCaptions[i], graphic), kColorButtons[i]);
        shapes_[static_cast<std::size_t>(i)] = new QLabel(graphic);
        shapes_[static_cast<std::size_t>(i)]->setObjectName(QString(kColorButtons[i]) + "Shape");
        shapes_[static_cast<std::size_t>(i)]->setFixedSize(40, 16);
        ggrid->addWidget(b, i, 1);
        ggrid->addWidget(shapes_[static_cast<std::size_t>(i)], i, 2);
        connect(b, &QPushButton::clicked, this, [this, i] { SelectColor(i); });
    }
    // The real position's colour as hexadecimal digits, beside its own shape.
    Color = named(new QLabel(graphic), "Color");
    ggrid->addWidget(Color, 0, 3);
    auto* defaults = named(new QPushButton("Set to Default", graphic), "buDefaultGrafik");
    ggrid->addWidget(defaults, 6, 1);
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Boxes that change emit toggled, which stores the flags through UpdateBuffer. The colours
        // have no such signal, so they are set in the project directly and the shapes are painted
        // again.
        for (QCheckBox* b : show_boxes_) b->setChecked(true);
        // Grids and desired velocity differ from the reader's defaults.
        frame_.session().project.Colors = {255, 0xFF0000, 0x8000, 0, 0x800080};
        paint_shapes();
    });
    PageControl->addTab(graphic, "Graphic");

    // Both hardware pages carry the same tab title; show_hardware_pages lets at most one of them
    // be seen, depending on the model code.
    HardwarePageZMU7T = named(new QWidget, "HardwarePageZMU7T");
    Qrix5200Box =
        named(new QCheckBox("Option Print XOBR-5002 installed", HardwarePageZMU7T), "Qrix5200Box");
    (new QVBoxLayout(HardwarePageZMU7T))->addWidget(Qrix5200Box);
    PageControl->addTab(HardwarePageZMU7T, "Hardware");
    HardwarePageZMU7000 = named(new QWidget, "HardwarePageZMU7000");
    KvuBox = named(new QCheckBox("Support for KVU Modules", HardwarePageZMU7000), "KvuBox");
    (new QVBoxLayout(HardwarePageZMU7000))->addWidget(KvuBox);
    PageControl->addTab(HardwarePageZMU7000, "Hardware");
    for (QCheckBox* b : {Qrix5200Box, KvuBox}) {
        // clicked comes only from the user. With toggled, the setChecked calls in LoadProjectForm
        // would start a connection of their own.
        connect(b, &QCheckBox::clicked, this, [this] {
            UpdateBuffer();
            frame_.ConnectController();
        });
    }
    layout->addWidget(PageControl, 1);

    connect(open_sys, &QPushButton::clicked, this, &TChldProject::OpenSysEnvClick);
    connect(open_os, &QPushButton::clicked, this, &TChldProject::OpenZrtosEnvClick);
    // The web fields are stored as they are typed, so a reconnect works with what the user sees.
    for (QLineEdit* e :
         {EnvSystemFileNameX, EnvOSFileNameX, EnvDeviceFileNameX, edEnvRemoteTmpPathX, EnvURLX})
        connect(e, &QLineEdit::textEdited, this, [this, e] {
            e->setStyleSheet("");
            UpdateBuffer();
        });
    connect(reconnect, &QPushButton::clicked, this, [this] {
        // Cleared before the reload because LoadProjectForm is what calls ConnectController here.
        frame_.session().connection.ConnectDone = 0;
        LoadProjectForm();
    });
    for (QCheckBox* b : {DesktopAutoSave})
        connect(b, &QCheckBox::toggled, this, [this] { UpdateBuffer(); });
    connect(CBLogMessages, &QComboBox::currentIndexChanged, this, [this] { UpdateBuffer(); });
    // activated, unlike currentIndexChanged, fires only on a user's choice. LoadProjectForm clears
    // and refills this box, and the other signal would overwrite SelectedCard with -1 and then 0
    // before the selection is restored.
    connect(cbSelCardNr, &QComboBox::activated, this, [this](int index) {
        auto& s = frame_.session();
        s.connection.ConnectDone = 0;
        s.extras.SelectedCard = index;
        frame_.ConnectController();
    });
    // The flag is passed by reference, so LocalFileClick changes the project itself.
    connect(cbLocalFileSystem, &QCheckBox::clicked, this,
            [this](bool on) { LocalFileClick(frame_.session().project.LocalFileSystem, on); });
    connect(cbLocalFileBoot, &QCheckBox::clicked, this,
            [this](bool on) { LocalFileClick(frame_.session().project.LocalFileBoot, on); });
    // When the service is switched off, the monitors are closed while the session still exists;
    // only then is it ended and the mode changed. The final load swaps the visible page and
    // connects in the new mode.
    connect(EnvUseWebServices, &QCheckBox::clicked, this, [this](bool on) {
        auto& s = frame_.session();
        // The consoles read the controller's device file through the service.
        if (EditorWorkspace* ws = on ? nullptr : EditorWorkspace::of(frame_)) ws->CloseMonitors();
        s.connection.EndSession();
        s.connection.ConnectionStatus = 0;
        s.project.UseWebServices = on;
        s.connection.WebMode = on;
        frame_.UpdateMenuItems();
        LoadProjectForm();
    });

    FileName = QString::fromStdString(frame_.project_file());
    setWindowTitle(FileName);
    frame_.session().connection.ConnectDone = 0;
    LoadProjectForm();
    ready_ = true;
}

// The page index counts hidden tabs too: Environment is 0, Web Services 1, Graphic 2, then the two
// hardware pages. A tab inserted earlier would shift these numbers, and LoadProjectForm relies on
// 0 and 1 as well.
std::vector<std::pair<std::string, std::string>> TChldProject::desktop_keys() const {
    return {{"File Name", FileName.toStdString()},
            {"Page Index", std::to_string(PageControl->currentIndex())}};
}

// Fills the form from the session's project, then connects and fills in what depends on the
// connection. ready_ stays false meanwhile, so the signals set off by the filling store nothing.
void TChldProject::LoadProjectForm() {
    ready_ = false;
    auto& s = frame_.session();
    const ProjectData& p = s.project;
    DesktopAutoSave->setChecked(p.AutoSave);
    ShowLocalFile(EnvSystemFileName, p.SystemFileName);
    ShowLocalFile(EnvZrtosFileName, p.OsFileName);
    // The edits must hold the real names before CheckWebNames runs, since it replaces the text of
    // those not found.
    show_web_file_names();
    cbLocalFileSystem->setChecked(p.LocalFileSystem);
    cbLocalFileBoot->setChecked(p.LocalFileBoot);
    EnvDeviceFileNameX->setText(QString::fromStdString(p.DevFileNameX));
    // Without web services the last value of each entry is true, so nothing is looked up on the
    // controller and the fields keep their names.
    CheckWebNames(
        frame_, findChild<QLabel*>("laRemoteCheck"),
        {{EnvSystemFileNameX, "System File Name", p.SysFileNameX,
          p.LocalFileSystem || !p.UseWebServices},
         {EnvOSFileNameX, "OS File Name", p.OsFileNameX, p.LocalFileBoot || !p.UseWebServices},
         {EnvDeviceFileNameX, "Device File Name", p.DevFileNameX, !p.UseWebServices}});
    edEnvRemoteTmpPathX->setText(QString::fromStdString(p.CncPathX));
    EnvURLX->setText(QString::fromStdString(p.Url));
    // One of the first two pages is shown, never both, and it becomes the current one.
    PageControl->setTabVisible(0, !p.UseWebServices);
    PageControl->setTabVisible(1, p.UseWebServices);
    PageControl->setCurrentIndex(p.UseWebServices ? 1 : 0);
    EnvUseWebServices->setChecked(p.UseWebServices);
    // Keeps a level from the project within the three entries of the box: 7 selects entry 2, -1
    // entry 0.
    CBLogMessages->setCurrentIndex(std::clamp(p.LogLevel, 0, 2));
    for (std::size_t i = 0; i < show_boxes_.size(); ++i) show_boxes_[i]->setChecked(p.Show[i]);
    paint_shapes();
    show_hardware_pages();
    Qrix5200Box->setChecked(p.OptionQrix5200);
    KvuBox->setChecked(p.OptionKvu);
    // The card count, the selected card and the connection status are read only after this call,
    // so the list and the browse buttons show the state it leaves behind.
    frame_.ConnectController();
    cbSelCardNr->clear();
    // There is at least one entry: a count of 0 still offers card 0, and a count of 3 offers 0, 1
    // and 2.
    for (int i = 0; i < std::max(1, s.connection.CardCount); ++i)
        cbSelCardNr->addItem(QString::number(i));
    cbSelCardNr->setCurrentIndex(s.extras.SelectedCard);
    for (QPushButton* b : browse_)
        b->setEnabled(s.connection.ConnectionStatus != kServiceNotAnswering);
    ready_ = true;
}

// A local file's label: its name, or "Invalid File!" in red when there is no such file.
void TChldProject::ShowLocalFile(QLabel* label, const std::string& name) {
    // A folder, a missing file and an empty name all count as invalid. Only the label changes; the
    // project keeps its name.
    const bool exists = std::filesystem::is_regular_file(name);
    label->setText(exists ? QString::fromStdString(name) : kInvalidFile);
    label->setStyleSheet(exists ? "" : "color: red;");
}

// Picks the local system file and connects with it. If the dialog is cancelled, name and label
// stay as they are and no connection is started, though ConnectDone has been cleared already.
void TChldProject::OpenSysEnvClick() {
    auto& s = frame_.session();
    s.connection.ConnectDone = 0;
    const auto r = gui::FileRequest::open(kSystemFilter, s.project.SystemFileName,
                                          ProjectDirectory(frame_.project_file()));
    if (auto f = s.dialogs.choose_file(r)) {
        s.project.SystemFileName = *f;
        ShowLocalFile(EnvSystemFileName, *f);
        frame_.ConnectController();
    }
}

// Picks the local OS file. Unlike the system file, a new choice is only stored and shown; it does
// not start a connection here.
void TChldProject::OpenZrtosEnvClick() {
    auto& s = frame_.session();
    const auto r = gui::FileRequest::open(frame_.os_image_filter(), s.project.OsFileName,
                                          ProjectDirectory(frame_.project_file()));
    if (auto f = s.dialogs.choose_file(r)) {
        s.project.OsFileName = *f;
        ShowLocalFile(EnvZrtosFileName, *f);
    }
}

// The browse buttons of the Web Services page: a local system or OS file through the open
// dialog, anything else on the controller through the remote browser.
void TChldProject::OpenBtnFileNameXClick(int tag) {
    // A reference, so after OpenSysEnvClick or OpenZrtosEnvClick it already shows the newly chosen
    // name, which is then copied into the edit.
    const ProjectData& p = frame_.session().project;
    QLineEdit* const edits[] = {EnvSystemFileNameX, EnvOSFileNameX, EnvDeviceFileNameX,
                                edEnvRemoteTmpPathX};
    QLineEdit* edit = edits[tag];
    if (tag == 0 && p.LocalFileSystem) {
        OpenSysEnvClick();
        edit->setText(QString::fromStdString(p.SystemFileName));
    } else if (tag == 1 && p.LocalFileBoot) {
        OpenZrtosEnvClick();
        edit->setText(QString::fromStdString(p.OsFileName));
    } else if (EditorWorkspace* ws = EditorWorkspace::of(frame_)) {
        TfrmVirtualLView& b = ws->browser();
        b.SetCaptionSuffix(p.Url);
        // A name the check found missing, or none, starts in the service's own folder.
        const std::string text = edit->text().toStdString();
        b.SetPath(text.empty() || text == kInvalidFile ? std::string(kServiceRoot) : text);
        if (b.exec() == QDialog::Accepted) edit->setText(QString::fromStdString(b.GetPath()));
    }
    edit->setStyleSheet("");
    // Needed because setText does not emit textEdited. If the field still shows the invalid text,
    // StoreProjectForm leaves the stored name alone.
    UpdateBuffer();
}

// The counterpart of LoadProjectForm. The callers that save or switch a local file call it
// directly, past the ready_ test; widget signals come through UpdateBuffer.
void TChldProject::StoreProjectForm() {
    ProjectData& p = frame_.session().project;
    p.AutoSave = DesktopAutoSave->isChecked();
    p.LogLevel = CBLogMessages->currentIndex();
    for (std::size_t i = 0; i < show_boxes_.size(); ++i) p.Show[i] = show_boxes_[i]->isChecked();
    const std::uint8_t model = frame_.session().connection.ModelCode;
    // An option is kept only for its own controller model: code 1 for the first, 4 or 32 for the
    // second. With any other code both are stored as false, whatever the boxes show.
    p.OptionQrix5200 = model == 1 && Qrix5200Box->isChecked();
    p.OptionKvu = (model == 4 || model == 32) && KvuBox->isChecked();
    // Without web services their fields are not read, so the names, path and URL in the project
    // stay unchanged.
    if (p.UseWebServices) {
        // A name found missing keeps its value: "Invalid File!" is the check's word, not a name.
        const auto take = [](const QLineEdit* edit, std::string& name) {
            if (edit->text() != kInvalidFile) name = edit->text().toStdString();
        };
        // The edit stands for the PC name or the controller name, depending on the flag. This
        // choice must match show_web_file_names, or a path of one machine would be stored as the
        // other's.
        take(EnvSystemFileNameX, p.LocalFileSystem ? p.SystemFileName : p.SysFileNameX);
        take(EnvOSFileNameX, p.LocalFileBoot ? p.OsFileName : p.OsFileNameX);
        take(EnvDeviceFileNameX, p.DevFileNameX);
        p.CncPathX = edEnvRemoteTmpPathX->text().toStdString();
        // The stored path ends in a slash: "/tmp" becomes "/tmp/", an empty text becomes "/", and
        // "/tmp/" stays as it is. The edit shows the added slash only after the next load.
        if (p.CncPathX.empty() || p.CncPathX.back() != '/') p.CncPathX += '/';
        p.Url = EnvURLX->text().toStdString();
    }
}

// Shows the name that counts for each file under its current flag; the other name stays in the
// project and returns when the flag is switched back.
void TChldProject::show_web_file_names() {
    const ProjectData& p = frame_.session().project;
    EnvSystemFileNameX->setText(
        QString::fromStdString(p.LocalFileSystem ? p.SystemFileName : p.SysFileNameX));
    EnvOSFileNameX->setText(QString::fromStdString(p.LocalFileBoot ? p.OsFileName : p.OsFileNameX));
}

// "Local File" of the system or the OS file: the flag follows the box, the edits show the names
// that now count, and the session connects with them.
void TChldProject::LocalFileClick(bool& flag, bool on) {
    flag = on;
    // Must run between setting the flag and storing. Stored first, the text still in the edit, say
    // a controller name, would be written over the PC name that the new flag points to.
    show_web_file_names();
    StoreProjectForm();
    frame_.ConnectController();
}

// Changes one of the five colours in the project. Cancelling the dialog returns no value and keeps
// the old colour.
void TChldProject::SelectColor(int index) {
    auto& colors = frame_.session().project.Colors;
    const auto chosen =
        frame_.session().dialogs.choose_color(colors[static_cast<std::size_t>(index)]);
    if (chosen) colors[static_cast<std::size_t>(index)] = *chosen;
    paint_shapes();
}

void TChldProject::paint_shapes() {
    const auto& colors = frame_.session().project.Colors;
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
        // The lowest byte is red, the next green, the third blue. 0xFF0000 therefore gives rgb(0,
        // 0, 255), which is blue, and 0x8000 gives rgb(0, 128, 0).
        const std::int32_t c = colors[i];
        shapes_[i]->setStyleSheet(
            QString("background-color: rgb(%1, %2, %3); border: 1px solid black;")
                .arg(c & 0xFF)
                .arg((c >> 8) & 0xFF)
                .arg((c >> 16) & 0xFF));
    }
    // The real position's colour also as six hexadecimal digits.
    // The value is kept blue-green-red; the label reads red-green-blue as the user expects.
    const std::uint32_t c = static_cast<std::uint32_t>(colors[0]);
    // Swaps the outer bytes and keeps green in the middle: 255 becomes 0xFF0000 and is shown as
    // "FF0000". Leading zeros are kept, so 0xFF0000 is shown as "0000FF".
    const std::uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    Color->setText(QString("%1").arg(rgb, 6, 16, QChar('0')).toUpper());
}

void TChldProject::show_hardware_pages() {
    const std::uint8_t model = frame_.session().connection.ModelCode;
    // Looks up the tab's position each time instead of relying on a fixed number.
    PageControl->setTabVisible(PageControl->indexOf(HardwarePageZMU7T), model == 1);
    PageControl->setTabVisible(PageControl->indexOf(HardwarePageZMU7000),
                               model == 4 || model == 32);
}

// Entry point for the widget signals. Without the test, the first box changed by LoadProjectForm
// would store the whole form, and the old contents of widgets not yet filled would replace the
// project's values.
void TChldProject::UpdateBuffer() {
    if (ready_) StoreProjectForm();
}

// Opens no file itself: it takes over the name, calls RestoreDesktop and then fills the form from
// the project the session holds. The result is always true.
bool TChldProject::OpenProjectFile(const std::string& file) {
    FileName = QString::fromStdString(file);
    setWindowTitle(FileName);
    frame_.RestoreDesktop(false);
    LoadProjectForm();
    return true;
}

void TChldProject::SaveProject() {
    // A project still carrying the default name in the current folder has no name of its own, so
    // saving asks for one. The full path is compared as text.
    const std::string noname = (std::filesystem::current_path() / kNonameProject).string();
    if (FileName.toStdString() == noname) {
        SaveProjectAs();
        return;
    }
    auto& s = frame_.session();
    s.connection.ConnectDone = 0;
    frame_.project_file() = FileName.toStdString();
    // The form has to be stored before WriteProject, or changes that have not yet reached the
    // project would be left out.
    StoreProjectForm();
    frame_.WriteProject();
    frame_.ConnectController();
}

void TChldProject::SaveProjectAs() {
    auto& s = frame_.session();
    s.connection.ConnectDone = 0;
    const auto r = gui::FileRequest::save_as(kProjectFilter, frame_.project_file(),
                                             ProjectDirectory(frame_.project_file()), "ini");
    const auto chosen = s.dialogs.choose_file(r);
    // Cancelling leaves the window title, the project's file name and its data untouched, and
    // nothing is written.
    if (!chosen) return;
    FileName = QString::fromStdString(*chosen);
    setWindowTitle(FileName);
    // project_file() returns a reference into the frame. It is set before WriteProject, which is
    // given no file name of its own.
    frame_.project_file() = *chosen;
    StoreProjectForm();
    frame_.WriteProject();
    frame_.ConnectController();
}

}  // namespace zmu::ide
