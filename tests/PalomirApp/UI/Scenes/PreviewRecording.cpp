/*
 * Sets two previews side by side over the window background, one recording and one not, so that
 * their borders can be compared. The colour-bar picture is made once and presented to both.
 */
#include "Scenes/PreviewRecording.h"

#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PreviewView.h"

#include <QHBoxLayout>
#include <QPainter>

#include <array>

namespace palomir::screens {

namespace {

// 1920×1080 colour bars (75 %), a picture the eye can check for fit and bars.
PixelBufferRef previewRecordingBars()
{
    constexpr std::uint32_t width = 1920, height = 1080;
    static constexpr std::array<QRgb, 7> bars = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    auto picture = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = picture->row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Multiplying before dividing spreads seven bars over the full width: x = 1919 gives
            // 13433 / 1920 = 6, the last one. As 1920 is not a multiple of seven, bars are 274 or
            // 275 pixels wide.
            const QRgb colour = bars[x * bars.size() / width];
            row[4 * x] = std::uint8_t(qBlue(colour));
            row[4 * x + 1] = std::uint8_t(qGreen(colour));
            row[4 * x + 2] = std::uint8_t(qRed(colour));
            row[4 * x + 3] = 0xFF;
        }
    }
    return picture;
}

PreviewView* previewRecordingView(bool recording, const PixelBufferRef& picture)
{
    auto* view = new PreviewView;
    view->setRecording(recording);
    view->updateBorder();
    view->present(picture);
    return view;
}

} // namespace

PreviewRecording::PreviewRecording(const QSize& size)
{
    resize(size);
    const auto picture = previewRecordingBars();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    // The views are made without a parent; adding them to this widget's layout makes them its
    // children, deleted with it.
    layout->addWidget(previewRecordingView(true, picture));
    layout->addWidget(previewRecordingView(false, picture));
}

void PreviewRecording::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
