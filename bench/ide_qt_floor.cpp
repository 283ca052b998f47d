// The floor of the AXDE start-up benchmark: a Qt program that paints one empty main window,
// prints its first-frame line and ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

namespace {
class Window : public QMainWindow {
  protected:
    void paintEvent(QPaintEvent* e) override {
        QMainWindow::paintEvent(e);
        if (done_) return;
        done_ = true;
        QTimer::singleShot(0, this, [this] {
            std::printf("first frame\n");
            std::fflush(stdout);
            close();
        });
    }

  private:
    bool done_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.resize(602, 455);
    w.show();
    return QApplication::exec();
}
