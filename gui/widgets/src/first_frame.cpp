/*
 * Watches a window for its first paint event, waits by timer until the window has settled, then
 * saves, reports and closes it. The filter object and the timer behind since_ must live until that
 * is done.
 */
#include "zmu/gui/first_frame.h"

#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "zmu/gui/image_file.h"

namespace zmu::gui {

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Paint && !done_) {
        // Set at once, because grab() paints the window again and those events pass through this
        // filter too.
        done_ = true;
        const qint64 ms = since_.elapsed();
        settling_.start();
        // Deferred to the event loop, so the paint now being delivered finishes before the window
        // is grabbed.
        QTimer::singleShot(0, frame_, [this, ms] { Finish(ms); });
    }
    return false;
}

void FirstFrame::Finish(qint64 first_paint_ms) {
    if (settled_ && !settled_()) {
        if (settling_.elapsed() < kSettleLimitMs) {
            QTimer::singleShot(kSettlePollMs, frame_,
                               [this, first_paint_ms] { Finish(first_paint_ms); });
            return;
        }
        std::fprintf(stderr, "the window did not settle within %d ms; saved as it stands\n",
                     kSettleLimitMs);
    }
    std::string error;
    const bool saved = SavePicture(frame_->grab(), file_, &error);
    std::printf("first frame after %lld ms: %s\n", static_cast<long long>(first_paint_ms),
                frame_->windowTitle().toUtf8().constData());
    std::fflush(stdout);
    if (!saved) std::fprintf(stderr, "%s\n", error.c_str());
    // Recorded before close(), which may end the event loop.
    failed_ = !saved;
    frame_->close();
}

}  // namespace zmu::gui
