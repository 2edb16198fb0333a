#pragma once

#include "UI/Camera/CameraPicture.h"

namespace palomir {

// A camera with no picture source, or with one that needs an address not yet typed: says so, and
// names the setting that gives it one.
class NoSourcePicture : public CameraPicture {
    Q_OBJECT
public:
    enum class Reason { noSource, noAddress };

    static constexpr qreal kSpacing = 5;
    static constexpr qreal kPadding = 6;

    explicit NoSourcePicture(Reason reason = Reason::noSource, QWidget* parent = nullptr);

    static QString title(Reason reason);
    static constexpr const char* kRemedy = "Settings › Cameras › this camera";

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Reason reason_;
};

} // namespace palomir
