#include "zmu/ide/first_frame.h"

#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace zmu::ide {

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Paint && !done_) {
        done_ = true;
        const qint64 ms = since_.elapsed();
        QTimer::singleShot(0, frame_, [this, ms] {
            const bool saved = frame_->grab().save(file_);
            std::printf("first frame after %lld ms: %s\n", static_cast<long long>(ms),
                        frame_->windowTitle().toUtf8().constData());
            std::fflush(stdout);
            if (!saved) std::fprintf(stderr, "cannot write %s\n", file_.toLocal8Bit().constData());
            frame_->close();
        });
    }
    return false;
}

}  // namespace zmu::ide
