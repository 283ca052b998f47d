/*
 * Times the window's first paint event, then leaves picture, report and closing to a zero timer
 * that fires after it.
 */
#include "zmu/ide/first_frame.h"

#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "zmu/ide/image_file.h"

namespace zmu::ide {

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Paint && !done_) {
        done_ = true;
        const qint64 ms = since_.elapsed();
        // The filter runs before the window handles the event, so grab() called directly would
        // render in the middle of painting.
        QTimer::singleShot(0, frame_, [this, ms] {
            std::string error;
            const bool saved = SavePicture(frame_->grab(), file_, &error);
            std::printf("first frame after %lld ms: %s\n", static_cast<long long>(ms),
                        frame_->windowTitle().toUtf8().constData());
            std::fflush(stdout);
            if (!saved) std::fprintf(stderr, "%s\n", error.c_str());
            // Set before close(), which may end the event loop.
            failed_ = !saved;
            frame_->close();
        });
    }
    return false;
}

}  // namespace zmu::ide
