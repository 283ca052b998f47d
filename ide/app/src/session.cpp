/*
 * Builds the session from the parts handed in and creates a default loader, host API or settings
 * path where none is given.
 */
#include "zmu/ide/session.h"

namespace zmu::ide {

namespace {
std::unique_ptr<gui::ModuleLoader> default_loader(std::unique_ptr<gui::ModuleLoader> l) {
    return l ? std::move(l) : std::make_unique<gui::DlopenLoader>();
}
}  // namespace

// parts.dialogs must not be null. Members are initialised in the order the class declares them, so
// loader has to stand before binding, and host before connection.
IdeSession::IdeSession(SessionParts parts)
    : dialogs(*parts.dialogs),
      log(dialogs, [this] { return project.LogLevel; }),
      settings(parts.settings_file.empty() ? DefaultSettingsFile()
                                           : std::filesystem::path(parts.settings_file)),
      loader(default_loader(std::move(parts.loader))),
      binding(*loader, &log),
      host(parts.host ? std::move(parts.host)
                      : MakeBoundHostApi(binding, log, dialogs, parts.program_file)),
      connection(*host, log, project, extras),
      program_file(parts.program_file) {}

}  // namespace zmu::ide
