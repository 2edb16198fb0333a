#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace palomir {

class CanvasSink;
class CanvasSurface;
class FrameOutline;
class MonitorScrim;
class PalomirTag;

// One switcher monitor: its sink's picture filling the pane under a darkening scrim, the bus tag at
// the top and the one-line caption at the bottom, on black, clipped to radius 14 and outlined 2 wide
// in the bus colour. The programme pane carries its meter at the leading edge. Main thread only.
class MonitorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;
    static constexpr qreal kBorderWidth = 2;
    // The programme meter's place: in from the leading edge, and from the top and bottom.
    static constexpr int kMeterInset = 9;
    static constexpr int kMeterMargin = 36;

    struct Look {
        QString tag;
        QColor colour;
        int captionSize;
        int inset;
    };
    static Look preview();
    static Look programme();

    // `sink` must outlive the pane.
    MonitorPane(CanvasSink& sink, Look look, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }
    // The caption as drawn, elided to the pane.
    QString shownCaption() const;
    CanvasSurface& surface() const { return *surface_; }
    const FrameOutline& outline() const { return *outline_; }
    PalomirTag& tag() const { return *tag_; }
    // Takes `meter` and keeps it at the leading edge.
    void setMeter(QWidget* meter);

protected:
    // The meter asks for a new width when its channel count changes.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Look look_;
    QString caption_;
    CanvasSurface* surface_;
    MonitorScrim* scrim_;
    PalomirTag* tag_;
    QLabel* captionLabel_;
    QWidget* meter_ = nullptr;
    FrameOutline* outline_;
};

} // namespace palomir
