// AXDE: `axde [PROJECT.INI]` opens that project, without an argument the project of the last
// orderly exit.
//
// With AXDE_FIRST_FRAME=FILE.png in the environment the program saves its window as soon as it
// has been painted once, prints "first frame after N ms: CAPTION" and ends: the smoke test and
// the start-up benchmark use it.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "zmu/ide/forms.h"
#include "zmu/win/dynload.h"

namespace {

// Saves the frame after its first paint and quits.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget* frame, QString file, const QElapsedTimer& since)
        : frame_(frame), file_(std::move(file)), since_(since) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == frame_ && event->type() == QEvent::Paint && !done_) {
            done_ = true;
            const qint64 ms = since_.elapsed();
            QTimer::singleShot(0, frame_, [this, ms] {
                frame_->grab().save(file_);
                std::printf("first frame after %lld ms: %s\n", static_cast<long long>(ms),
                            frame_->windowTitle().toUtf8().constData());
                std::fflush(stdout);
                frame_->close();
            });
        }
        return false;
    }

private:
    QWidget* frame_;
    QString file_;
    const QElapsedTimer& since_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since;
    since.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("axde");
    try {
        zmu::ide::QtDialogs dialogs;
        zmu::ide::SessionParts parts;
        parts.dialogs = &dialogs;
        parts.program_file = (zmu::win::executable_dir() / "axde").string();
        zmu::ide::IdeSession session(std::move(parts));
        const QStringList args = QApplication::arguments();
        zmu::ide::ParentForm frame(session, args.size() > 1 ? args[1].toStdString() : std::string());
        frame.setWindowIconText(zmu::ide::kApplicationTitle);
        frame.RestoreDesktop();
        std::unique_ptr<FirstFrame> first;
        if (const QByteArray shot = qgetenv("AXDE_FIRST_FRAME"); !shot.isEmpty()) {
            first = std::make_unique<FirstFrame>(&frame, QString::fromLocal8Bit(shot), since);
            frame.installEventFilter(first.get());
        }
        frame.show();
        const int rc = QApplication::exec();
        if (first) frame.removeEventFilter(first.get());
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "AXDE", QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
