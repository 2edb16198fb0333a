#pragma once

#include <QObject>
#include <QPointF>
#include <QVariantAnimation>

namespace palomir {

// A point that glides to its target like a damped spring (the knobs of the drive controls), or
// jumps there at once while a pointer carries it. The motion is a QVariantAnimation eased by the
// spring's step response, so it always ends exactly on the target.
class SpringMotion : public QObject {
    Q_OBJECT
public:
    static constexpr double kDampingFraction = 0.7;

    // `response`: the spring's period in seconds, as the drive controls name it (0.22, 0.25).
    explicit SpringMotion(double response, QObject* parent = nullptr);

    QPointF position() const { return position_; }
    QPointF target() const { return target_; }
    // Glides from where it is now; a target it already heads for changes nothing.
    void glideTo(QPointF target);
    // Stops any glide and sits on `target` now.
    void jumpTo(QPointF target);

signals:
    void moved();

private:
    void step(const QVariant& value);

    QVariantAnimation animation_;
    QPointF position_;
    QPointF target_;
};

} // namespace palomir
