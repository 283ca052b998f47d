// Everything one AXDE process keeps beside its windows: the dialog service, the log, the
// project, the program's settings, the bound host library and the controller connection.
#pragma once

#include <memory>
#include <string>

#include "zmu/gui/dialogs.h"
#include "zmu/ide/binding.h"
#include "zmu/ide/connection.h"
#include "zmu/ide/ionames.h"
#include "zmu/ide/log.h"
#include "zmu/ide/project.h"
#include "zmu/ide/recent.h"

namespace zmu::ide {

struct SessionParts {
    gui::Dialogs* dialogs = nullptr;            // required
    std::unique_ptr<gui::ModuleLoader> loader;  // default: DlopenLoader
    std::unique_ptr<HostApi> host;              // default: over the binding
    std::string settings_file;                  // default: DefaultSettingsFile()
    std::string program_file;                   // the executable (version check, about box)
};

class IdeSession {
  public:
    explicit IdeSession(SessionParts parts);

    gui::Dialogs& dialogs;
    ProjectData project;
    ProjectExtras extras;
    IdeLog log;
    gui::ProgramSettings settings;
    std::unique_ptr<gui::ModuleLoader> loader;
    ZmuLibraryBinding binding;
    std::unique_ptr<HostApi> host;
    ControllerConnection connection;
    IoNames io_names;
    std::string program_file;
};

}  // namespace zmu::ide
