#pragma once

#include "UI/Design/Symbol.h"

#include <QWidget>

#include <chrono>
#include <functional>

namespace palomir {

class MainThreadScheduler;

// A square symbol button that drives while it is held: `onPress` once when a press begins however
// long it lasts, `onRelease` when it ends wherever the pointer is then (the press grabs the
// mouse), and also when the button is hidden or destroyed while held. Activated without a pointer
// (Space or an arrow key with the focus on it, an assistive tool's press action, or activate()),
// it presses and releases kPulse later. Main thread only.
class HoldButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 38;
    static constexpr int kSymbolSize = 12;
    static constexpr qreal kRadius = 7;
    static constexpr std::chrono::milliseconds kPulse {250};

    // `label` names it to accessibility and is its tooltip. `scheduler` must outlive the button.
    HoldButton(Symbol symbol, const QString& label, MainThreadScheduler& scheduler, QWidget* parent = nullptr);
    ~HoldButton() override;

    std::function<void()> onPress;
    std::function<void()> onRelease;

    bool isHeld() const { return held_; }
    Symbol symbol() const { return symbol_; }
    // The accessible press: drives now and stops kPulse later.
    void activate();

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void press();
    void release();
    void endPulse();

    Symbol symbol_;
    MainThreadScheduler& scheduler_;
    bool held_ = false;
    // Accessible presses whose release is still to come; destroying the button releases them.
    int pulsesUnderway_ = 0;
};

} // namespace palomir
