#pragma once

#include <QWidget>

namespace palomir::screens {

// The shade a scene lays over its window, below a sheet drawn inside the same window, so that one
// window's screenshot shows the page dimmed under the sheet.
class SheetDim : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlpha = 140;

    // Covers `window` as it is sized now.
    explicit SheetDim(QWidget* window);
};

} // namespace palomir::screens
