#pragma once

#include "UI/Design/Symbol.h"

#include <QColor>
#include <QWidget>

namespace palomir {

// One system symbol as a square view of the given size.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(Symbol symbol, int size, const QColor& color, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    void setSymbol(Symbol symbol, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QColor color_;
};

} // namespace palomir
