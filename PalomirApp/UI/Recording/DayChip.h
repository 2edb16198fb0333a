#pragma once

#include <QAbstractButton>

namespace palomir {

// A weekday chip of the schedule editor: the day's narrow name on a small rounded fill, accent
// with onAccent text when chosen, panel with muted text otherwise; a click toggles it.
class DayChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize {30, 26};
    static constexpr qreal kRadius = 6;

    // `weekday`: 1 Sunday … 7 Saturday.
    DayChip(int weekday, const QString& name, QWidget* parent = nullptr);

    int weekday() const { return weekday_; }
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int weekday_;
};

} // namespace palomir
