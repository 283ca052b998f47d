// The first-frame run of the GUI programs (smoke tests and start-up benchmarks): saves the window
// as PNG as soon as it has been painted once, prints "first frame after N ms: TITLE" and closes it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QWidget;

namespace zmu::ide {

// Install as the window's event filter before it is shown.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget* frame, QString file, const QElapsedTimer& since)
        : frame_(frame), file_(std::move(file)), since_(since) {}
    // True once the picture was taken but could not be written (the program then ends with 1).
    bool failed() const { return failed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* frame_;
    QString file_;
    const QElapsedTimer& since_;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace zmu::ide
