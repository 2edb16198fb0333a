#pragma once

#include "UI/Design/PaintCache.h"

#include <QWidget>

namespace palomir {

// The darkening over a switcher monitor's picture: black from 0.15 at the top to 0.5 at the bottom.
// Drawn once per size and copied from then on, as it is repainted with every programme picture.
// It never takes the pointer. Main thread only.
class MonitorScrim : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopAlpha = 38;
    static constexpr int kBottomAlpha = 128;

    explicit MonitorScrim(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaintCache drawn_;
};

} // namespace palomir
