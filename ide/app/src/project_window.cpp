// The project window: the settings of the open project, edited in place.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "zmu/ide/forms.h"

namespace zmu::ide {

namespace {
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}
}  // namespace

TChldProject::TChldProject(ParentForm& frame, QWidget* parent) : ChildWindow(ChildKind::project, parent), frame_(frame) {
    setObjectName("ChldProject");
    resize(649, 400);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* autosave = new QGroupBox("Autosave", this);
    (new QVBoxLayout(autosave))->addWidget(DesktopAutoSave = named(new QCheckBox("Desktop", autosave), "DesktopAutoSave"));
    auto* logbox = new QGroupBox("Log Messages", this);
    CBLogMessages = named(new QComboBox(logbox), "CBLogMessages");
    CBLogMessages->addItems({"Watch Nothing", "Watch Log Warnings", "Watch Log Errors"});
    (new QVBoxLayout(logbox))->addWidget(CBLogMessages);
    auto* web = new QGroupBox("Web Services", this);
    (new QVBoxLayout(web))->addWidget(EnvUseWebServices = named(new QCheckBox("Use Web Services", web), "EnvUseWebServices"));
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
    envform->addRow("Parameter System Filename (system.dat):", sysrow);
    EnvZrtosFileName = named(new QLabel(env), "EnvZrtosFileName");
    envform->addRow("Operating System Filename (zrmos.elf / zrtos.btl):", EnvZrtosFileName);
    auto* card = new QGroupBox("Card Nr.", env);
    cbSelCardNr = named(new QComboBox(card), "cbSelCardNr");
    (new QVBoxLayout(card))->addWidget(cbSelCardNr);
    envform->addRow(card);
    PageControl->addTab(env, "Environment");

    auto* ws = named(new QWidget, "WebServices");
    auto* wsform = new QFormLayout(ws);
    wsform->addRow("System File Name:", EnvSystemFileNameX = named(new QLineEdit(ws), "EnvSystemFileNameX"));
    wsform->addRow("Device File Name:", EnvDeviceFileNameX = named(new QLineEdit(ws), "EnvDeviceFileNameX"));
    wsform->addRow("Tmp. Remote Path:", edEnvRemoteTmpPathX = named(new QLineEdit(ws), "edEnvRemoteTmpPathX"));
    wsform->addRow("URL:", EnvURLX = named(new QLineEdit(ws), "EnvURLX"));
    auto* reconnect = named(new QPushButton("Reconnect", ws), "BReconnect");
    wsform->addRow(reconnect);
    PageControl->addTab(ws, "Web Services");
    layout->addWidget(PageControl, 1);

    connect(open_sys, &QPushButton::clicked, this, [this] {
        auto& s = frame_.session();
        s.connection.ConnectDone = 0;
        const auto r = FileRequest::open(kSystemFilter, s.project.SystemFileName, ProjectDirectory(frame_.ProjectFile));
        if (auto f = s.dialogs.choose_file(r)) {
            s.project.SystemFileName = *f;
            EnvSystemFileName->setText(QString::fromStdString(*f));
            frame_.ConnectController();
        }
    });
    connect(reconnect, &QPushButton::clicked, this, [this] {
        frame_.session().connection.ConnectDone = 0;
        LoadProjectForm();
    });
    for (QCheckBox* b : {DesktopAutoSave}) connect(b, &QCheckBox::toggled, this, [this] { UpdateBuffer(); });
    connect(CBLogMessages, &QComboBox::currentIndexChanged, this, [this] { UpdateBuffer(); });
    connect(cbSelCardNr, &QComboBox::activated, this, [this](int index) {
        auto& s = frame_.session();
        s.connection.ConnectDone = 0;
        s.extras.SelectedCard = index;
        frame_.ConnectController();
    });
    connect(EnvUseWebServices, &QCheckBox::clicked, this, [this](bool on) {
        auto& s = frame_.session();
        s.connection.EndSession();
        s.connection.ConnectionStatus = 0;
        s.project.UseWebServices = on;
        s.connection.WebMode = on;
        frame_.UpdateMenuItems();
        LoadProjectForm();
    });

    FileName = QString::fromStdString(frame_.ProjectFile);
    setWindowTitle(FileName);
    frame_.session().connection.ConnectDone = 0;
    LoadProjectForm();
    ready_ = true;
}

std::vector<std::pair<std::string, std::string>> TChldProject::desktop_keys() const {
    return {{"File Name", FileName.toStdString()}, {"Page Index", std::to_string(PageControl->currentIndex())}};
}

void TChldProject::LoadProjectForm() {
    ready_ = false;
    auto& s = frame_.session();
    const ProjectData& p = s.project;
    DesktopAutoSave->setChecked(p.AutoSave);
    const bool exists = std::filesystem::exists(p.SystemFileName);
    EnvSystemFileName->setText(exists ? QString::fromStdString(p.SystemFileName) : "Invalid File!");
    EnvSystemFileName->setStyleSheet(exists ? "" : "color: red;");
    EnvZrtosFileName->setText(QString::fromStdString(p.OsFileName));
    EnvSystemFileNameX->setText(QString::fromStdString(p.LocalFileSystem ? p.SystemFileName : p.SysFileNameX));
    EnvDeviceFileNameX->setText(QString::fromStdString(p.DevFileNameX));
    edEnvRemoteTmpPathX->setText(QString::fromStdString(p.CncPathX));
    EnvURLX->setText(QString::fromStdString(p.Url));
    PageControl->setTabVisible(0, !p.UseWebServices);
    PageControl->setTabVisible(1, p.UseWebServices);
    PageControl->setCurrentIndex(p.UseWebServices ? 1 : 0);
    EnvUseWebServices->setChecked(p.UseWebServices);
    CBLogMessages->setCurrentIndex(std::clamp(p.LogLevel, 0, 2));
    frame_.ConnectController();
    cbSelCardNr->clear();
    for (int i = 0; i < std::max(1, s.connection.CardCount); ++i) cbSelCardNr->addItem(QString::number(i));
    cbSelCardNr->setCurrentIndex(s.extras.SelectedCard);
    ready_ = true;
}

void TChldProject::StoreProjectForm() {
    ProjectData& p = frame_.session().project;
    p.AutoSave = DesktopAutoSave->isChecked();
    p.LogLevel = CBLogMessages->currentIndex();
    if (p.UseWebServices) {
        (p.LocalFileSystem ? p.SystemFileName : p.SysFileNameX) = EnvSystemFileNameX->text().toStdString();
        p.DevFileNameX = EnvDeviceFileNameX->text().toStdString();
        p.CncPathX = edEnvRemoteTmpPathX->text().toStdString();
        if (p.CncPathX.empty() || p.CncPathX.back() != '/') p.CncPathX += '/';
        p.Url = EnvURLX->text().toStdString();
    }
}

void TChldProject::UpdateBuffer() {
    if (ready_) StoreProjectForm();
}

bool TChldProject::OpenProjectFile(const std::string& file) {
    FileName = QString::fromStdString(file);
    setWindowTitle(FileName);
    frame_.RestoreDesktop();
    LoadProjectForm();
    return true;
}

void TChldProject::SaveProject() {
    const std::string noname = (std::filesystem::current_path() / kNonameProject).string();
    if (FileName.toStdString() == noname) {
        SaveProjectAs();
        return;
    }
    auto& s = frame_.session();
    s.connection.ConnectDone = 0;
    frame_.ProjectFile = FileName.toStdString();
    StoreProjectForm();
    frame_.WriteProject();
    frame_.ConnectController();
}

void TChldProject::SaveProjectAs() {
    auto& s = frame_.session();
    s.connection.ConnectDone = 0;
    const auto r = FileRequest::save_as(kProjectFilter, frame_.ProjectFile, ProjectDirectory(frame_.ProjectFile), "ini");
    const auto chosen = s.dialogs.choose_file(r);
    if (!chosen) return;
    FileName = QString::fromStdString(*chosen);
    setWindowTitle(FileName);
    frame_.ProjectFile = *chosen;
    StoreProjectForm();
    frame_.WriteProject();
    frame_.ConnectController();
}

}  // namespace zmu::ide
