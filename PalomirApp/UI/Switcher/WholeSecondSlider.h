#pragma once

#include <QWidget>

namespace palomir {

// A drawn slider for a duration that only sets whole seconds from its lower end: the rounded value
// above ("3s"), then a 14-high band with the track, the accent fill and a white thumb. A press or
// drag anywhere in the band sets L + round(p × n) (halves away from zero); the arrow keys step by
// one second within the range. The owner sets the value it shows and hears chosen().
class WholeSecondSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 14;
    static constexpr int kSpacing = 5;
    static constexpr qreal kTrackHeight = 4;
    static constexpr qreal kThumbSize = 13;

    WholeSecondSlider(double lower, double upper, QWidget* parent = nullptr);

    // Shows a value set elsewhere; emits nothing.
    void setValue(double value);
    double value() const { return value_; }

    // The fraction of the track filled for a value.
    static double fraction(double value, double lower, double upper);
    // The value a press at `x` of a band `width` wide sets.
    static double valueAt(double x, double width, double lower, double upper);
    // The thumb's leading edge, kept on the track.
    static double thumbX(double width, double fraction);
    // The label: the value rounded, halves away from zero, and "s".
    static QString label(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The operator set a value.
    void chosen(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF band() const;
    void choose(double value);
    void describe();

    double lower_;
    double upper_;
    double value_;
};

} // namespace palomir
