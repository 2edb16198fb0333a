#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace palomir {

// The shade over the page behind an open sheet: while the sheet shows, its owner's window is
// dimmed edge to edge, following the window's size, and the sheet stays above it. It belongs to the
// sheet and goes with it.
class SheetShade : public QObject {
    Q_OBJECT

public:
    explicit SheetShade(QWidget& sheet);
    ~SheetShade() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The shade while the sheet shows, else none.
    QWidget* shade() const { return shade_; }

    static constexpr int kAlpha = 140;

private:
    void cover();
    void uncover();

    QWidget& sheet_;
    QPointer<QWidget> shade_;
};

} // namespace palomir
