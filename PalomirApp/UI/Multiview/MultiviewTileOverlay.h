#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace palomir {

// What a Multiview tile draws over its picture and meter: the name label in the bottom left corner
// (cut at the tail when too long), "No signal" in the middle while the channel's pictures have
// stopped, and the tally border along the tile's edge. Lets the pointer through to the tile.
class MultiviewTileOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 7;
    static constexpr qreal kLabelHorizontalPadding = 7;
    static constexpr qreal kLabelVerticalPadding = 4;
    static constexpr qreal kLabelCorner = 5;
    static constexpr qreal kLabelBackgroundOpacity = 0.6;

    explicit MultiviewTileOverlay(QWidget* parent = nullptr);

    void setName(const QString& name);
    void setBorder(const QColor& colour, qreal width);
    void setNoSignal(bool noSignal);
    bool isNoSignal() const { return noSignal_; }
    // Where "No signal" lies; empty without it.
    QRect noSignalRect() const;
    // The name as it fits the tile's current width.
    QString shownName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor borderColour_;
    qreal borderWidth_ = 1;
    bool noSignal_ = false;
};

} // namespace palomir
