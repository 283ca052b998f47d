// A diagtool main window over a fake library, with the settings in a folder of the test's own
// (every XDG variable points into it) and scripted dialogs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zmu/diag/fake_host.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/settings.h"
#include "zmu/gui/dialogs.h"
#include "zmu/gui/testing/widgets.h"

namespace zmu::diag::testing {

// Processes events until `done` holds; false after `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    return gui::testing::WaitForCondition(done, ms);
}

// The folder of the widget tests' screenshots: DIAG_SHOTS_DIR from the environment when it is
// set, so that a run of one's own leaves the shared build's screenshots as they are; else the
// build's diagtool-shots folder.
inline std::string DiagShots() {
    return gui::testing::ShotsFolder("DIAG_SHOTS_DIR", DIAG_SHOTS_BUILT_IN);
}

// A PNG of the widget as it is painted now, in the screenshot folder.
inline void Shot(QWidget* w, const std::string& name) {
    gui::testing::SaveShot(w, DiagShots(), name);
}

struct ProgramRun {
    int exit_code = -1;
    std::string out;
};

// The program with `args`, its output and exit code; `prefix` is a command it runs under, in the
// folder `dir`; `errors`: standard error goes into the output too (else it is dropped).
inline ProgramRun RunProgram(const std::string& args, const std::string& prefix = {},
                             const std::string& dir = ".", bool errors = false) {
    ProgramRun r;
    const std::string cmd = "cd '" + dir + "' && " + prefix + " '" + DIAG_PROGRAM + "' " + args +
                            (errors ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Points every XDG folder into a fresh folder of the test.
class XdgFolder {
  public:
    explicit XdgFolder(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(dir_);
        for (const char* sub : {"config", "state", "data", "cache", "runtime"})
            std::filesystem::create_directories(dir_ / sub);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        unsetenv("DIAGTOOL");
    }
    ~XdgFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

class DiagFrameTest : public ::testing::Test {
  protected:
    DiagFrameTest() : xdg_("diag-forms") {}
    // A main window over the fake library (started as the program starts it), shown; its
    // dialogs the scripted ones unless `dialogs` names others.
    TDiagtoolMainForm& StartFrame(bool expert = false, std::string library_error = {},
                                  gui::Dialogs* dialogs = nullptr) {
        frame_.reset();
        store_ = std::make_unique<SettingsStore>(SettingsStore::default_registry());
        TDiagtoolMainForm::Parts parts;
        parts.api = &api_;
        parts.dialogs = dialogs != nullptr ? dialogs : &dialogs_;
        parts.settings = store_.get();
        parts.program_file = DIAG_PROGRAM;
        parts.library_error = std::move(library_error);
        parts.expert = expert;
        frame_ = std::make_unique<TDiagtoolMainForm>(std::move(parts));
        frame_->show();
        return *frame_;
    }
    template <class W>
    W* Find(const char* name) const {
        return frame_->findChild<W*>(name);
    }

    XdgFolder xdg_;
    FakeHostApi api_;
    gui::ScriptedDialogs dialogs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<TDiagtoolMainForm> frame_;
};

}  // namespace zmu::diag::testing
