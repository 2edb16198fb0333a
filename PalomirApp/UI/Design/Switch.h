#pragma once

#include <QWidget>

namespace palomir {

// A switch-style toggle in the accent tint. toggled() answers the user only (a click, Space or
// Return); setOn() from code emits nothing, so a refresh never writes back.
class Switch : public QWidget {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override;

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class SwitchAccessible;

    void draw(QPainter& painter) const;
    void toggleByUser();
    void tellState();

    bool on_ = false;
    bool pressed_ = false;
};

} // namespace palomir
