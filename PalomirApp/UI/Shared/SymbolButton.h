#pragma once

#include "UI/Design/Symbol.h"

#include <QAbstractButton>
#include <QColor>

namespace palomir {

// A plain button that is one system symbol: no background or border, the symbol in its colour with
// a few points around it that also take the click. Main thread only.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(Symbol symbol, int size, const QColor& color, QWidget* parent = nullptr);

    // A list row's action: the symbol in the faint colour, `side` square, with its tooltip.
    static SymbolButton* rowAction(Symbol symbol, int size, int side, const QString& tip, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    int size_;
    QColor color_;
};

} // namespace palomir
