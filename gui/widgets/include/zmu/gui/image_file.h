// Pictures of windows saved as files: encoded in memory and put in place of the file whole by the
// system's replacing writer, so that a FIFO, a device or a link of the name is never written.
#pragma once

#include <QPixmap>
#include <QString>
#include <string>

namespace zmu::gui {

// Saves `picture` as `file` in `format`, or without one in the format the file's suffix names (PNG
// without a suffix); false with the reason in `error` (when given) when it could not be encoded or
// written.
bool SavePicture(const QPixmap& picture, const QString& file, std::string* error = nullptr,
                 const char* format = nullptr);

}  // namespace zmu::gui
