/*
 * Draws the page's main button itself, in a record look or a stop look. setRecording() switches
 * label and look together, and sizeHint() and draw() add up symbol, gap and label in the same way,
 * so a change to one must be made in the other.
 */
#include "UI/Recording/RecordButton.h"

#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace palomir {

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(Font::inter(kFontSize, Font::bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(QStringLiteral("Record all"));
}

void RecordButton::setRecording(bool recording)
{
    if (recording == recording_)
        return;
    recording_ = recording;
    setText(recording ? QStringLiteral("Stop all") : QStringLiteral("Record all"));
    // The two labels differ in width, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

// The symbol is a square as high as a line of the label, so it follows the font.
int RecordButton::symbolSize() const
{
    return QFontMetrics(font()).height();
}

QSize RecordButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int content = symbolSize() + kSpacing + metrics.horizontalAdvance(text());
    // The minimum width covers short content: 50 wide gives 50 + 40 = 90, raised to 96, while 80
    // gives 120.
    return {std::max(kMinimumWidth, content + 2 * kHorizontalPadding), metrics.height() + 2 * kVerticalPadding};
}

void RecordButton::paintEvent(QPaintEvent*)
{
    DisabledLayer::paint(*this, [this](QPainter& painter) { draw(painter); });
}

void RecordButton::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const bool pressed = isDown();
    const auto shade = [pressed](const QColor& color) { return pressed ? PalomirButton::pressedShade(color) : color; };
    // Without a colour, the choice of fill is left to primaryFill().
    const auto fill = recording_ ? std::optional<QColor>(Palette::live()) : std::nullopt;
    painter.fillPath(Shapes::roundedRect(area, kRadius), PalomirButton::primaryFill(fill, area, pressed));

    const QColor ink = shade(recording_ ? QColor(Qt::white) : Palette::onAccent());
    const QFontMetrics metrics(font());
    const int symbol = symbolSize();
    const int content = symbol + kSpacing + metrics.horizontalAdvance(text());
    // Symbol and label are centred as one block: a width of 120 with content of 80 starts at 20.
    const qreal left = (area.width() - content) / 2;
    Symbols::paint(painter, recording_ ? Symbol::StopFill : Symbol::RecordCircle,
                   QRectF(left, (area.height() - symbol) / 2, symbol, symbol), ink);
    painter.setFont(font());
    painter.setPen(ink);
    // Only the left edge of this rectangle places the label, since the text is left-aligned; its
    // right edge lies beyond the button.
    painter.drawText(QRectF(left + symbol + kSpacing, 0, area.width(), area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace palomir
