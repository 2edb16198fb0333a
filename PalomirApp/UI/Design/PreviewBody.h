#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace palomir {

// A preview view less its four corner squares, as a child that paints every pixel it covers: a new
// picture then repaints nothing behind the view but the corner squares, where the rounded outline
// lets what lies behind show through. Transparent to the mouse. Main thread only.
class PreviewBody : public QWidget {
public:
    using Paint = std::function<void(QPainter& painter)>;

    PreviewBody(QWidget* view, Paint paint);

    // Covers the view but for corner squares of `corner` points.
    void follow(int corner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Paint paint_;
};

} // namespace palomir
