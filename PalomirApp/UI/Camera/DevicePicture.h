#pragma once

#include "UI/Camera/CameraPicture.h"

#include <QStringList>

namespace palomir {

// A camera whose picture source names a capture device: the device's identifier on the
// placeholder, and no picture (no capture is opened for it).
class DevicePicture : public CameraPicture {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 8;
    static constexpr int kLines = 2;

    explicit DevicePicture(QString deviceName, QWidget* parent = nullptr);

    // The identifier as laid out at the current width.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString deviceName_;
};

} // namespace palomir
