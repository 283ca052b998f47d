/*
 * Encodes a picture completely in memory and only then hands the bytes to the file writer, so a
 * failed encoding leaves an existing file untouched. Both failures return false and, if the caller
 * passed a string, put a message with the path in it; on success that string is not changed.
 */
#include "zmu/gui/image_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <string_view>

#include "zmu/files/files.h"

namespace zmu::gui {

bool SavePicture(const QPixmap& picture, const QString& file, std::string* error,
                 const char* format_name) {
    // Only the last suffix counts: "a.b.jpg" gives "JPG", and "shot" has none and becomes PNG. A
    // format passed by the caller wins over both.
    const QString suffix = QFileInfo(file).suffix().toUpper();
    const QByteArray format = format_name != nullptr ? QByteArray(format_name)
                              : suffix.isEmpty()     ? QByteArray("PNG")
                                                     : suffix.toLatin1();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::string path = file.toLocal8Bit().toStdString();
    if (!picture.save(&buffer, format.constData())) {
        if (error) *error = "cannot write " + path + ": no picture of that format";
        return false;
    }
    int failure = 0;
    const files::WriteStatus written = files::WriteFileReplacing(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), failure);
    if (written == files::WriteStatus::Ok) return true;
    if (error)
        *error = "cannot write " + path + ": it " + files::WriteFailureText(path, written, failure);
    return false;
}

}  // namespace zmu::gui
