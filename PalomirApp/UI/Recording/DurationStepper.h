#pragma once

#include <QWidget>

class QLabel;

namespace palomir {

class PalomirButton;

// The schedule editor's duration: its label ("45 min", "1h 35m") between − and + buttons that move
// it by kStep within kMinimum…kMaximum minutes; each end disables its button.
class DurationStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimum = 5;
    static constexpr int kMaximum = 600;
    static constexpr int kStep = 5;
    static constexpr int kSpacing = 8;

    explicit DurationStepper(QWidget* parent = nullptr);

    int minutes() const { return minutes_; }
    // Shown as it is, even outside the range (a stored schedule's); a step comes back into it.
    // Emits nothing.
    void setMinutes(int minutes);
    QString label() const;
    PalomirButton* decrement() const { return down_; }
    PalomirButton* increment() const { return up_; }

signals:
    void changed(int minutes);

private:
    void step(int by);
    void refresh();

    int minutes_ = 60;
    PalomirButton* down_;
    QLabel* label_;
    PalomirButton* up_;
};

} // namespace palomir
