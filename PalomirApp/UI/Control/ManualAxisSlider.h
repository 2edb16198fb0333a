#pragma once

#include "Camera/PTZAxis.h"
#include "Scheduling/ScheduledWork.h"
#include "UI/Design/SpringMotion.h"

#include <QString>
#include <QWidget>

#include <chrono>

namespace palomir {

class AxisDrive;
class MainThreadScheduler;

// Drives one lens axis at the signed speed of its knob's pull from the centre of the track:
// offset ÷ travel, sent on every pointer movement and again every kRepeat while the knob is held.
// Let go, it stops the axis and springs back to the centre when `springsBack`, else the knob stays
// put and "Reset" under it centres the knob and sends another stop. Leaving the screen stops a
// drag and the axis. Without a pointer, the arrow keys, an assistive tool's increase and decrease
// actions, or increment()/decrement() drive ±0.5 for kPulse. Main thread only.
class ManualAxisSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRepeat {80};
    static constexpr std::chrono::milliseconds kPulse {250};
    static constexpr double kPulseSpeed = 0.5;
    static constexpr double kSpringResponse = 0.22;
    static constexpr int kLabelSpacing = 4;

    struct Options {
        PTZAxis axis;
        QString near;
        QString far;
        bool springsBack;
        int width;
        int knob;
    };

    // `drive` and `scheduler` must outlive the slider.
    ManualAxisSlider(Options options, AxisDrive& drive, MainThreadScheduler& scheduler, QWidget* parent = nullptr);
    ~ManualAxisSlider() override;

    // The size of a slider `width` wide with a `knob` across: the room a holder keeps for one.
    static QSize sizeFor(int width, int knob);

    double travel() const { return (options_.width - options_.knob) / 2.0; }
    double offset() const { return offset_; }
    // Where the knob is drawn now, gliding after the offset.
    double knobOffset() const { return knob_.position().x(); }
    bool isDragging() const { return dragging_; }
    // "Driving" while the knob is held, else "Stopped".
    QString accessibleValue() const;
    // The track area, which takes the pointer, in the slider's own coordinates.
    QRect trackArea() const;
    // Where "Reset" answers; empty when the slider springs back.
    QRect resetArea() const;

    void increment() { pulse(kPulseSpeed); }
    void decrement() { pulse(-kPulseSpeed); }
    void reset();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double pointerX);
    void endDrag();
    void leaveScreen();
    void stopRepeat();
    void pulse(double value);
    void send(double value);
    void paintTrack(QPainter& painter) const;
    void paintLabels(QPainter& painter) const;
    int labelHeight() const;

    Options options_;
    AxisDrive& drive_;
    MainThreadScheduler& scheduler_;
    double offset_ = 0;
    bool dragging_ = false;
    double dragStartX_ = 0;
    ScheduledWork repeat_;
    bool repeating_ = false;
    SpringMotion knob_;
};

} // namespace palomir
