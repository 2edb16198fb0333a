#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <QAbstractButton>
#include <QImage>

namespace palomir {

// The picture part of a preset tile, the tile's button: the preset's thumbnail filling the area
// (aspect kept, the overflow cut off) on the media placeholder, or a faint "—" when it has none.
// Thumbnails are shown from their buffers, never copied.
class PresetPicture : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 74;

    explicit PresetPicture(QWidget* parent = nullptr);

    // None shows the dash.
    void setThumbnail(const PixelBufferRef& thumbnail);
    bool hasThumbnail() const { return bool(thumbnail_); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PixelBufferRef thumbnail_;
    QImage image_;
};

} // namespace palomir
