// The entry point of every form test program: a QApplication on Qt's offscreen platform, then
// the program's tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The raster engine paints large areas on the global thread pool. Its threads are joined
    // here, while the application lives: left to the pool's static destructor, a thread may
    // still be releasing its thread data when the process's exit checks for leaks.
    QThreadPool::globalInstance()->waitForDone();
    return rc;
}
