#pragma once

#include "UI/Settings/SettingsCard.h"

class QLabel;

namespace palomir {

class AppState;
class SliderRow;
class SymbolView;

// The Settings page's "Controller feel" card: the keyboard's easing time and the game-controller
// mapping's dead zone, response curve and speed ceiling on four slider rows that write through on
// every move, whether a controller is connected, and the last action one performed. Main thread
// only.
class ControllerFeelCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kSubtitleTop = 4;
    static constexpr int kSlidersTop = 16;
    static constexpr int kDividerSpace = 6;
    static constexpr int kStatusSpacing = 8;
    static constexpr int kSymbolSize = 16;
    static constexpr int kLastActionTop = 6;

    // `state` must outlive the card.
    explicit ControllerFeelCard(AppState& state, QWidget* parent = nullptr);

    SliderRow& ramp() const { return *ramp_; }
    SliderRow& deadZone() const { return *deadZone_; }
    SliderRow& responseCurve() const { return *responseCurve_; }
    SliderRow& maximumSpeed() const { return *maximumSpeed_; }
    QWidget& controllerRow() const { return *controllerRow_; }
    SymbolView& controllerSymbol() const { return *symbol_; }
    QLabel& controllerText() const { return *controllerText_; }
    QLabel& lastAction() const { return *lastAction_; }

private:
    QWidget* makeControllerRow();
    void refresh();

    AppState& state_;
    SliderRow* ramp_;
    SliderRow* deadZone_;
    SliderRow* responseCurve_;
    SliderRow* maximumSpeed_;
    QWidget* controllerRow_;
    SymbolView* symbol_;
    QLabel* controllerText_;
    QLabel* lastAction_;
};

} // namespace palomir
