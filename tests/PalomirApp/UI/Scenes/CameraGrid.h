#pragma once

#include <QWidget>

#include <vector>

namespace palomir::screens {

// Camera views on the window background, laid out as the largest 16:9 cells a grid of the given
// columns fits, centred. The views are the grid's children, laid out again on every resize.
class CameraGrid : public QWidget {
    Q_OBJECT
public:
    CameraGrid(const QSize& size, int columns);

protected:
    // Adds the view as the next cell.
    void add(QWidget* view);
    const std::vector<QWidget*>& views() const { return views_; }
    // Deletes every view, before what they show goes.
    void removeViews();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    int columns_;
    std::vector<QWidget*> views_;
};

} // namespace palomir::screens
