/*
 * Tells a real picture from a flat field by the spread of its brightness over a coarse grid of
 * samples. Both entry points use one threshold: a spread below kFlatSpread is flat, and one
 * exactly on it passes.
 */
#include "Scenes/FlatPicture.h"

#include "TestSupport/MediaCore/LumaPicture.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace palomir::screens {

bool FlatPicture::isFlat(const QImage& picture)
{
    return picture.isNull() || spread(picture) < kFlatSpread;
}

QString FlatPicture::flatFault(const QImage& shot, const QWidget& window, const QWidget& picture, const QString& what)
{
    // The shot may be grabbed at the screen's pixel ratio.
    const double scale = double(shot.width()) / window.width();
    const QRect area(picture.mapTo(&window, QPoint(0, 0)), picture.size());
    // Takes a quarter off each side: a 400x200 widget at (100, 50) leaves 200x100 at (200, 100),
    // which a shot at scale 2 holds as 400x200 at (400, 200).
    const QRect middle = area.adjusted(area.width() / 4, area.height() / 4, -area.width() / 4, -area.height() / 4);
    const QRect shown(QPoint(int(middle.left() * scale), int(middle.top() * scale)), middle.size() * scale);
    const double measured = spread(shot.copy(shown));
    // The empty test matters because QImage::copy takes a null rectangle to mean the whole image,
    // so a widget with no size could otherwise pass on its surroundings.
    if (!shown.isEmpty() && measured >= kFlatSpread)
        return {};
    return QStringLiteral("%1 is flat in the shot (luma spread %2, at least %3 expected)")
        .arg(what)
        .arg(measured, 0, 'f', 1)
        .arg(kFlatSpread);
}

double FlatPicture::spread(const QImage& picture)
{
    // A grid of samples is enough for a spread, and cheap enough to wait on a 1080p frame.
    const int step = std::max(1, std::max(picture.width(), picture.height()) / kSamplesAcross);
    // A 1920x1080 picture gives step 10 and a 192x108 grid; one smaller than 192 along its longer
    // side gives step 1, so every pixel is read.
    const int columns = picture.width() / step, rows = picture.height() / step;
    std::vector<std::uint8_t> luma;
    luma.reserve(std::size_t(columns) * std::size_t(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            luma.push_back(std::uint8_t(qGray(picture.pixel(x * step, y * step))));
    return test::LumaPicture(std::uint32_t(columns), std::uint32_t(rows), std::move(luma)).spread();
}

} // namespace palomir::screens
