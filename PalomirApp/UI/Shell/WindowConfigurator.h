#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

class QWidget;

namespace palomir {

// Sizes the main window the first time it is shown in the process: large enough for the pages at
// a comfortable scale (4/3 of the minimum size), but never beyond the screen's available area.
// Sizes are logical pixels (the design's points 1:1). Main thread only.
class WindowConfigurator {
public:
    // 4/3 of the main window's minimum size, 1280 × 760.
    static constexpr QSizeF kComfortableSize {1280.0 * 4.0 / 3.0, 760.0 * 4.0 / 3.0};

    // The frame a window of frame `current` gets on a screen whose available area is `visible`:
    // none when it is already at least the target size both ways (the available area capped at the
    // comfortable size); otherwise at least that size, keeping a larger dimension, placed so that
    // the target size is centred on the available area.
    static std::optional<QRectF> firstShowFrame(const QRectF& visible, const QRectF& current);

    // On a later turn of the main thread's queue: sizes `window` unless a window was sized before
    // in this process.
    static void scheduleFirstShowSizing(QWidget* window);
    // Sizes `window` the first time in the process it is called; later calls do nothing. The flag
    // is set before anything else, so a window without a screen still uses up the one attempt.
    static void sizeOnFirstShow(QWidget* window);
    static bool didSize() { return didSize_; }

private:
    static inline bool didSize_ = false;
};

} // namespace palomir
