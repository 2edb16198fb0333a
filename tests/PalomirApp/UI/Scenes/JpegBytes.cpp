/*
 * Encodes the image in memory at Qt's default quality; a null image gives an empty vector.
 */
#include "Scenes/JpegBytes.h"

#include <QBuffer>

namespace palomir::screens {

std::vector<std::uint8_t> jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return {bytes.begin(), bytes.end()};
}

} // namespace palomir::screens
