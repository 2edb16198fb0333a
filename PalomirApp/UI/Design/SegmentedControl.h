#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace palomir {

// A row of exclusive segments in the accent tint, each with its own tooltip. activated() answers
// the user only (a click, or Left/Right with the focus); setCurrentIndex() from code emits
// nothing, and -1 (a value no segment stands for) shows no selection. Where a segment has no tooltip
// of its own, the control's toolTip() shows.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        QString toolTip;
    };

    explicit SegmentedControl(std::vector<Segment> segments, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    int count() const { return static_cast<int>(segments_.size()); }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void activated(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void draw(QPainter& painter) const;
    int segmentAt(const QPoint& point) const;
    void activateByUser(int index);
    void tellChosen();

    std::vector<Segment> segments_;
    int current_ = -1;
};

} // namespace palomir
