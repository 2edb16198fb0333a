#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace palomir {

// What a Multiview tile draws over its picture and meter: the name label in the bottom left corner
// (cut at the tail when too long), the channel's mark ("No signal", "Reconnecting…") in the middle
// while its pictures have stopped, and the tally border along the tile's edge. Lets the pointer
// through to the tile.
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
    // The words marked in the middle; empty for none.
    void setMark(const QString& words);
    const QString& mark() const { return mark_; }
    bool isNoSignal() const;
    // Where the mark lies; empty without it.
    QRect markRect() const;
    // The name as it fits the tile's current width.
    QString shownName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor borderColour_;
    qreal borderWidth_ = 1;
    QString mark_;
};

} // namespace palomir
