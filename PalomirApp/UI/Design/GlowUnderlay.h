#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace palomir {

// Paints a glow around another widget from behind it. A widget cannot paint outside its own
// rect, so the glow is a sibling one reach larger on every side, stacked just under the widget
// and following its geometry, visibility and parent; it never takes the pointer.
class GlowUnderlay : public QWidget {
    Q_OBJECT
public:
    GlowUnderlay(QWidget* target, qreal corner, qreal radius);

    // An invalid colour paints nothing.
    void setColor(const QColor& color);
    // Moves the glow off the widget's centre, as a shadow cast downwards is.
    void setOffset(const QPoint& offset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> target_;
    qreal corner_;
    qreal radius_;
    QColor color_;
    QPoint offset_;
};

} // namespace palomir
