// The first-frame run of the GUI programs (smoke tests, screenshots and start-up benchmarks):
// saves the window as PNG once it has been painted and has settled, prints "first frame after
// N ms: TITLE" (N: the time to the first paint) and closes it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace zmu::gui {

// Install as the window's event filter before it is shown.
class FirstFrame : public QObject {
  public:
    // `settled` is asked after the first paint and then every kSettlePollMs until it says yes
    // (the window's start-up reads and messages are done), at most kSettleLimitMs; without it the
    // window is saved right after the first paint.
    FirstFrame(QWidget* frame, QString file, const QElapsedTimer& since,
               std::function<bool()> settled = {})
        : frame_(frame), file_(std::move(file)), since_(since), settled_(std::move(settled)) {}

    static constexpr int kSettlePollMs = 20;
    static constexpr int kSettleLimitMs = 10000;
    // True once the picture was taken but could not be written (the program then ends with 1).
    bool failed() const { return failed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Finish(qint64 first_paint_ms);

    QWidget* frame_;
    QString file_;
    const QElapsedTimer& since_;
    std::function<bool()> settled_;
    QElapsedTimer settling_;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace zmu::gui
