#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <QAbstractButton>
#include <QImage>

namespace palomir {

// One router input on the Routing page: its still filling an 88-high picture area (or "photo"),
// its label over "Input n", on `panel` in a rounded outline: accent 2 when it is on the armed
// output, lineStrong when hovered and enabled, else line. At 0.55 and deaf to clicks while nothing
// is armed. Painted, so the router's label stays plain text; a still is wrapped once per new
// picture, never per refresh.
class SourceTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPictureHeight = 88;
    static constexpr int kTextHorizontalPadding = 8;
    static constexpr int kTextVerticalPadding = 6;
    static constexpr int kLineSpacing = 1;
    static constexpr int kRadius = 9;
    static constexpr int kPhotoSize = 15;
    static constexpr qreal kDisabledOpacity = 0.55;
    static constexpr qreal kCurrentStroke = 2;

    SourceTile(int input, QWidget* parent = nullptr);

    int input() const { return input_; }
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    // The same buffer again changes nothing.
    void setThumbnail(const PixelBufferRef& thumbnail);
    bool hasThumbnail() const { return bool(thumbnail_); }
    // How many pictures the tile has wrapped for showing.
    int stillsTaken() const { return stillsTaken_; }

    static int tileHeight();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void draw(QPainter& painter) const;

    int input_;
    QString label_;
    bool current_ = false;
    PixelBufferRef thumbnail_;
    QImage image_;
    int stillsTaken_ = 0;
};

} // namespace palomir
