// Helpers of the widget tests of both GUI programs: waiting for a condition while Qt's events
// run, and a screenshot of a widget as it is painted now.
#pragma once

#include <QTest>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace zmu::ide::testing {

// Processes events until `done` holds; false after `ms` milliseconds.
inline bool WaitForCondition(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        QTest::qWait(20);
    }
    return true;
}

// DIR/NAME.png of the widget as it is painted now (the folder is made when missing).
inline void SaveShot(QWidget* w, const std::string& dir, const std::string& name) {
    QTest::qWait(60);
    std::filesystem::create_directories(dir);
    w->grab().save(QString::fromStdString(dir + "/" + name + ".png"));
}

}  // namespace zmu::ide::testing
