#pragma once

#include "UI/Design/Symbol.h"

#include <QAbstractButton>

namespace palomir {

// An action floating over a live picture: a symbol and a label in Inter 11 semibold, white, on a
// black capsule at 0.62 ringed in white at 0.22; the whole button at 0.7 while pressed.
class HoverActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kSpacing = 5;
    static constexpr qreal kFillOpacity = 0.62;
    static constexpr qreal kRingOpacity = 0.22;
    static constexpr qreal kPressedOpacity = 0.7;

    HoverActionButton(const QString& text, Symbol symbol, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSize() const;

    Symbol symbol_;
};

} // namespace palomir
