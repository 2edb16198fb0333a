#pragma once

#include "UI/Camera/CameraPicture.h"

namespace palomir {

// A camera with no picture source: says so, and names the setting that gives it one.
class NoSourcePicture : public CameraPicture {
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 5;
    static constexpr qreal kPadding = 6;
    static constexpr qreal kSymbolSize = 15;
    static constexpr qreal kSymbolOpacity = 0.7;
    static constexpr qreal kRemedyOpacity = 0.75;

    explicit NoSourcePicture(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir
