#pragma once

#include <QWidget>

namespace palomir {

// The divider between a rail and the stage: a line centred in a 16-wide area that takes hover and
// drag. Each mouse move while pressed reports the horizontal movement since the previous report.
class ResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 16;
    // Left and right of the handle, set by the page's row.
    static constexpr int kMargin = 8;

    explicit ResizeHandle(QWidget* parent = nullptr);

    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }

signals:
    void dragged(double movement);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDragging(bool dragging);
    void setHovering(bool hovering);

    bool dragging_ = false;
    bool hovering_ = false;
    // Measured on the screen: the handle itself moves as the rail it resizes follows the drag.
    double pressX_ = 0;
    double lastTranslation_ = 0;
};

} // namespace palomir
