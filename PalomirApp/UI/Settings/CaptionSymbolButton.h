#pragma once

#include "UI/Design/Font.h"
#include "UI/Design/Symbol.h"

#include <QAbstractButton>

namespace palomir {

// A plain button of a symbol and a caption-font label in `faint`, with no frame: the camera
// editor's secondary actions.
class CaptionSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = Font::kSmallestSize;
    static constexpr int kSpacing = 4;
    static constexpr int kVerticalPadding = 3;

    CaptionSymbolButton(const QString& text, Symbol symbol, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
};

} // namespace palomir
