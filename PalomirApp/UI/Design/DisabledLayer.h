#pragma once

#include <functional>

class QPainter;
class QWidget;

namespace palomir {

// Paints a widget whole: enabled as drawn, disabled as one layer at 0.35 opacity with its colours
// unchanged (drawing each part at that opacity would let a stroke show its fill through it).
class DisabledLayer {
public:
    static constexpr double opacity = 0.35;
    static void paint(QWidget& widget, const std::function<void(QPainter&)>& draw);
    // The same at another opacity (a faded tile that is still a picture).
    static void paint(QWidget& widget, const std::function<void(QPainter&)>& draw, double layerOpacity);
};

} // namespace palomir
