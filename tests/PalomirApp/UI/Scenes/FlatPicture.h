#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace palomir::screens {

// A live picture as a scene shows it: whether it carries a picture at all, or a flat field (black,
// as a dropped input leaves a monitor, or one colour).
class FlatPicture {
public:
    // The luma spread (0 … 255) below which a picture is flat: a monitor's middle half measures 0
    // black and about 6 one green under its scrim, the capture-card simulator's picture about 24
    // there and 34 on a Multiview tile.
    static constexpr double kFlatSpread = 12;

    static bool isFlat(const QImage& picture);
    // The fault when `picture`, a widget inside `window`, is flat in the window's `shot` (its middle
    // half, clear of the tags, captions and meters drawn over the edges); empty when it is not.
    static QString flatFault(const QImage& shot, const QWidget& window, const QWidget& picture, const QString& what);

private:
    // Samples along a picture's longer side.
    static constexpr int kSamplesAcross = 192;

    static double spread(const QImage& picture);
};

} // namespace palomir::screens
