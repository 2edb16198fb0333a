#pragma once

#include "Core/KeyboardDriver.h"

#include <QWidget>

#include <map>

class QGridLayout;
class QHBoxLayout;
class QLabel;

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
    const QLabel& lead() const { return *lead_; }
    // Whether the question stands on the keys' line; a strip too narrow for that puts it above them.
    bool inOneRow() const { return oneRow_; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int oneRowWidth() const;
    void placeRows(bool oneRow);
    void addCap(KeyboardDriver::Key key, const QString& label);
    void addCaption(const QString& text);
    void showHeld();

    KeyboardDriver& driver_;
    std::map<KeyboardDriver::Key, KeyCap*> caps_;
    QLabel* lead_ = nullptr;
    // The caps and their captions, in reading order, then the flexible space.
    QHBoxLayout* keys_ = nullptr;
    QGridLayout* grid_ = nullptr;
    bool oneRow_ = true;
};

} // namespace palomir
