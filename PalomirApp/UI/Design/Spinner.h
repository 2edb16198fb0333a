#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace palomir {

// The small indeterminate activity indicator: an accent arc turning while the spinner is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 18, const QColor& color = QColor(), QWidget* parent = nullptr);

    bool isTurning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer timer_;
    int angle_ = 0;
};

} // namespace palomir
