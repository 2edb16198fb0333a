/*
 * Draws a camera feed's state as a layer that is empty, a waiting caption or a corner badge. A new
 * status is stored only when FeedOverlay::replaces accepts it against the one held. The overlay's
 * kind and text are derived from that stored status on demand, so painting, badgeRect and the
 * accessible description share one source.
 */
#include "UI/Camera/FeedStatusOverlay.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlaceholderLook.h"

#include <QPainter>

namespace palomir {

FeedStatusOverlay::FeedStatusOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void FeedStatusOverlay::setStatus(const CameraFeedStatus& status)
{
    // A status refused here leaves the description as it was and asks for no repaint, so polling
    // stays cheap.
    if (!FeedOverlay::replaces(status_, status))
        return;
    status_ = status;
    ++replacements_;
    // Painted: a screen reader hears what the picture says of its feed.
    AccessibleText::setDescription(*this, QString::fromStdString(overlay().text));
    update();
}

QRectF FeedStatusOverlay::badgeRect() const
{
    const auto shown = overlay();
    if (shown.kind != FeedOverlay::Kind::badge)
        return {};
    // Takes the same size and text as the paint call in paintEvent; the two must change together.
    return CornerBadge::rect(size(), QString::fromStdString(shown.text));
}

void FeedStatusOverlay::paintEvent(QPaintEvent*)
{
    const auto shown = overlay();
    if (shown.kind == FeedOverlay::Kind::nothing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (shown.kind == FeedOverlay::Kind::waiting)
        paintWaiting(painter, shown.text);
    else
        CornerBadge::paint(painter, size(), QString::fromStdString(shown.text));
}

void FeedStatusOverlay::paintWaiting(QPainter& painter, const std::string& text) const
{
    // Only the sides are inset: a widget 200 wide leaves 184 for the text, and the full height
    // stays for centring.
    const QRectF box = QRectF(rect()).adjusted(kWaitingPadding, 0, -kWaitingPadding, 0);
    CaptionColumn column;
    column.spacing = kWaitingSpacing;
    column.addSymbol(Symbol::VideoSlash, PlaceholderLook::kPaneSymbolSize, PlaceholderLook::symbolColour());
    // kNoShrink makes the fit try the font's own size alone, so a summary too long for two lines
    // is elided rather than set smaller.
    column.addText(FittedText::fit(QString::fromStdString(text), PlaceholderLook::textFont(), box.width(),
                                   kWaitingLines, FittedText::kNoShrink),
                   PlaceholderLook::textColour());
    column.paint(painter, box);
}

} // namespace palomir
