#pragma once

#include "UI/Design/SpringMotion.h"

#include <QPointF>
#include <QWidget>

namespace palomir {

class AxisDrive;
class PanelActivityMonitor;

// The on-screen pan-and-tilt stick. Dragging carries the knob by the pointer's movement since the
// press, held inside the travel circle; every movement sends pan = x ÷ travel × speed and
// tilt = −y ÷ travel × speed, and the release (or leaving the screen mid-drag) sends 0, 0 and lets
// the knob spring back. Idle, the knob shows the panel activity monitor's pan and tilt. The pad's
// circle alone takes the pointer. Main thread only.
class JoystickPad : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKnobDiameter = 42;
    static constexpr double kSpringResponse = 0.25;
    // Room around the pad for the knob's widest glow when it sits on the rim.
    static constexpr int kGlowRoom = 16;

    // `drive` and `activity` must outlive the pad.
    JoystickPad(AxisDrive& drive, PanelActivityMonitor& activity, double speed, int diameter, QWidget* parent = nullptr);
    ~JoystickPad() override;

    void setSpeed(double speed) { speed_ = speed; }
    // A new outer size; the knob keeps its share of the travel.
    void setDiameter(int diameter);
    double travel() const { return diameter_ / 2.0 - kKnobDiameter / 2.0; }
    int diameter() const { return diameter_; }
    // The pad's centre in its own coordinates.
    QPointF centre() const;
    bool isDragging() const { return dragging_; }
    // The knob's offset from the centre as the model holds it, and as it is drawn now.
    QPointF knobTarget() const { return knob_.target(); }
    QPointF knobPosition() const { return knob_.position(); }
    // "Driving" while dragging, else "Centred".
    QString accessibleValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(QPointF pointer);
    void endDrag();
    void send(QPointF knob);
    void followActivity();
    QPointF activityOffset() const;
    QPointF onTravelCircle(QPointF offset) const;
    void paintFace(QPainter& painter) const;
    void paintKnob(QPainter& painter) const;

    AxisDrive& drive_;
    PanelActivityMonitor& activity_;
    double speed_;
    int diameter_;
    bool dragging_ = false;
    QPointF pressedAt_;
    SpringMotion knob_;
};

} // namespace palomir
