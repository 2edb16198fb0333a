#pragma once

#include "Core/KeyboardDriver.h"

#include <QWidget>

#include <map>

namespace palomir {

class KeyCap;

// The line that teaches keyboard driving: W A S D pan and tilt, ⇧ zooms in, Space zooms out, each
// key's cap lit while the driver holds it (on every change notice of the driver).
class KeyboardHintStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kHorizontalInset = 14;
    static constexpr int kVerticalInset = 10;
    static constexpr qreal kRadius = 10;

    // `driver` must outlive the strip.
    explicit KeyboardHintStrip(KeyboardDriver& driver, QWidget* parent = nullptr);

    const KeyCap& cap(KeyboardDriver::Key key) const { return *caps_.at(key); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void addCap(KeyboardDriver::Key key, const QString& label);
    void addCaption(const QString& text);
    void showHeld();

    KeyboardDriver& driver_;
    std::map<KeyboardDriver::Key, KeyCap*> caps_;
};

} // namespace palomir
