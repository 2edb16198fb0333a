/*
 * Paints the clock text, with a glowing dot before it while recording, and sizes itself to fit
 * both. The setters ignore unchanged values and otherwise ask for a repaint, and for a new layout
 * where the width may differ.
 */
#include "UI/Recording/MasterClockView.h"

#include "UI/Design/Font.h"
#include "UI/Design/Glow.h"
#include "UI/Design/Palette.h"
#include "UI/Design/TabularText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace palomir {

MasterClockView::MasterClockView(QWidget* parent) : QWidget(parent)
{
    setFont(Font::timecode());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString::fromUtf8(kIdleTip));
    setAccessibleName(text_);
}

void MasterClockView::setText(const QString& text)
{
    if (text == text_)
        return;
    // Only a change in the number of characters asks for a new layout: 00:00:00:00 to 00:00:00:01
    // stays at 11 and is just repainted.
    const bool resized = text.size() != text_.size();
    text_ = text;
    setAccessibleName(text_);
    if (resized)
        updateGeometry();
    update();
}

void MasterClockView::setRecording(bool recording)
{
    if (recording == recording_)
        return;
    recording_ = recording;
    setToolTip(QString::fromUtf8(recording ? kRecordingTip : kIdleTip));
    // The dot's area comes or goes, so the wanted width changes even with the same text.
    updateGeometry();
    update();
}

int MasterClockView::dotArea() const
{
    return recording_ ? Glow::reach(kGlowRadius) + kDot + kSpacing : 0;
}

QSize MasterClockView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Room for the dot and its glow is counted even when idle, so starting to record doesn't
    // change the height.
    const int height = std::max<int>(std::ceil(metrics.height()), kDot + 2 * Glow::reach(kGlowRadius));
    return {dotArea() + int(std::ceil(TabularText::width(font(), text_))), height};
}

void MasterClockView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    if (recording_) {
        const QRectF dot(Glow::reach(kGlowRadius), middle - kDot / 2.0, kDot, kDot);
        Glow::paint(painter, dot, kDot / 2.0, kGlowRadius, Palette::live());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::live());
        painter.drawEllipse(dot);
    }
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(recording_ ? Palette::text() : Palette::muted());
    // The offset centres the text on the middle line: with middle 10, ascent 12 and descent 4 the
    // baseline is at 14, and the text spans 2 to 18.
    TabularText::draw(painter, QPointF(dotArea(), middle + (metrics.ascent() - metrics.descent()) / 2), text_);
}

} // namespace palomir
