// Helpers of the widget tests of both GUI programs: waiting for a condition while Qt's events
// run, and a screenshot of a widget as it is painted now.
#pragma once

#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace zmu::gui::testing {

// Processes events until `done` holds; false after `ms` milliseconds.
inline bool WaitForCondition(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        QTest::qWait(20);
    }
    return true;
}

// The folder of a test program's screenshots: the environment's `variable` when it names one (a
// test run of one's own then leaves a shared build's screenshots as they are), else `built_in`.
inline std::string ShotsFolder(const char* variable, const char* built_in) {
    const char* set = std::getenv(variable);
    return set != nullptr && *set != '\0' ? std::string(set) : std::string(built_in);
}

// DIR/NAME.png of the widget as it is painted now (the folder is made when missing).
inline void SaveShot(QWidget* w, const std::string& dir, const std::string& name) {
    QTest::qWait(60);
    std::filesystem::create_directories(dir);
    w->grab().save(QString::fromStdString(dir + "/" + name + ".png"));
}

// A shell command prefix that runs the program after it on an X server of its own (Xvfb on a
// display number it picks itself, `-displayfd`; the file "display" in the current folder), with
// Qt's platform left to the display; the program's exit code is the command's.
inline constexpr char kOnOwnXvfb[] =
    "env -u QT_QPA_PLATFORM sh -c 'Xvfb -displayfd 3 -nolisten tcp 3>display 2>/dev/null & x=$!; "
    "for i in $(seq 100); do [ -s display ] && break; sleep 0.1; done; "
    "DISPLAY=:$(cat display) \"$0\" \"$@\"; rc=$?; kill $x; wait $x; exit $rc'";

}  // namespace zmu::gui::testing
