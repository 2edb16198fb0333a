#pragma once

#include <QProxyStyle>

namespace palomir {

// Fusion with the design's own check box and picker arrow: a rounded square on `inputSurface` outlined in
// `lineStrong`; ticked, filled with `accent` and a drawn tick in `onAccent`. A disabled box keeps
// its tick (in `muted` on `elevated`), so ticked and unticked stay apart while it cannot change.
class ControlStyle : public QProxyStyle {
    Q_OBJECT

public:
    ControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace palomir
