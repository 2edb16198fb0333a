#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QDialog;
class QWidget;

namespace palomir {

// The one frame of every sheet: window-modal and without a title bar; `background` inside a
// `lineStrong` outline with rounded corners, `text` as its text colour; centred across its owner's
// window and hung just below the window's top bar (the page area `markPageArea` names), or at the
// window's top where none is named; the page behind it dimmed while it shows. It belongs to the
// sheet and goes with it.
class SheetFrame : public QObject {
    Q_OBJECT

public:
    static constexpr int kRadius = 14;
    static constexpr int kOutlineWidth = 1;
    // Between the page area's top edge and the sheet's, and the least left below a sheet too tall
    // to hang there.
    static constexpr int kGap = 24;

    static void apply(QDialog& sheet);
    // Names the part of its window that sheets open over: the page area, under the top bar and
    // its page navigation.
    static void markPageArea(QWidget& area);

    // Where a sheet of `size` lies in `window`, in the window's coordinates.
    static QRect placement(const QWidget& window, const QSize& size);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SheetFrame(QDialog& sheet);

    void place();
    void paint();

    QDialog& sheet_;
    // The window the sheet is placed over while it shows.
    QPointer<QWidget> window_;
};

} // namespace palomir
