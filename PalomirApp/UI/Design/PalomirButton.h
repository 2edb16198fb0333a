#pragma once

#include "UI/Design/PalomirGhostButtonStyle.h"
#include "UI/Design/PalomirPrimaryButtonStyle.h"
#include "UI/Design/Symbol.h"

#include <QAbstractButton>
#include <QBrush>

#include <optional>
#include <variant>

namespace palomir {

using PalomirButtonStyle = std::variant<PalomirPrimaryButtonStyle, PalomirGhostButtonStyle>;

// The application's push button in one of the two styles. The whole padded rectangle answers
// clicks; pressed and disabled are its only looks (no hover change). Disabled draws the same
// colours at 0.35 opacity unless the button sets its own.
class PalomirButton : public QAbstractButton {
    Q_OBJECT
public:
    PalomirButton(const QString& text, PalomirButtonStyle style, QWidget* parent = nullptr);

    void setVariant(PalomirButtonStyle style);
    const PalomirButtonStyle& variant() const { return style_; }

    // A symbol beside the label, in the label's colour and size, 5 apart from it.
    enum class SymbolEdge { leading, trailing };
    static constexpr int kSymbolSpacing = 5;
    void setSymbol(Symbol symbol, SymbolEdge edge);
    const std::optional<Symbol>& symbol() const { return symbol_; }

    // How opaque the disabled button is drawn; a button that must stay legible while it waits
    // for something sets its own.
    void setDisabledOpacity(qreal opacity);
    qreal disabledOpacity() const { return disabledOpacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The measures the style's `compact` flag picks.
    struct Metrics {
        int fontSize;
        int horizontalPadding;
        int verticalPadding;
        int radius;
    };
    static Metrics metrics(bool compact);

    // A pressed filled button loses this much of each colour component.
    static constexpr qreal kPressedDarkening = 0.06;
    static QColor pressedShade(const QColor& color);
    // The filled look: `fill`, or the accent gradient over `rect` when none; shaded when pressed.
    static QBrush primaryFill(const std::optional<QColor>& fill, const QRectF& rect, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter) const;
    bool compact() const;
    QFont labelFont() const;
    // The symbol's width and its spacing; 0 without one.
    int symbolAdvance() const;
    void drawLabel(QPainter& painter, const QColor& color) const;

    PalomirButtonStyle style_;
    std::optional<Symbol> symbol_;
    SymbolEdge symbolEdge_ = SymbolEdge::leading;
    qreal disabledOpacity_;
};

} // namespace palomir
