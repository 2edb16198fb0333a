#pragma once

#include <QWidget>

namespace palomir {

// A capsule with a coloured dot and a short state label on one line, cut with an ellipsis when
// it does not fit. Every state but `off` gives the dot a glow in its own colour.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    enum class State { on, off, live, warn };

    StatusPill(State state, const QString& label, QWidget* parent = nullptr);

    void setState(State state);
    void setLabel(const QString& label);
    State state() const { return state_; }
    const QString& label() const { return label_; }
    // The label as it fits the pill's current width.
    QString shownLabel() const;

    static QColor dotColor(State state);
    // No colour for a state without glow.
    static QColor glowColor(State state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF dotRect() const;

    State state_;
    QString label_;
};

} // namespace palomir
