#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace palomir::screens {

// The picture as JPEG bytes, as the thumbnail store keeps a still.
std::vector<std::uint8_t> jpegBytes(const QImage& image);

} // namespace palomir::screens
