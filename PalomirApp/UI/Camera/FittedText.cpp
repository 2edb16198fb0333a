#include "UI/Camera/FittedText.h"

#include "UI/Design/Font.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

// Steps of the font between its own size and the floor.
constexpr int kFittedTextSteps = 6;

// A caption gives way down to the smallest text size at most, never below; a font already below
// it keeps its own size.
QFont fittedTextScaled(const QFont& font, qreal scale)
{
    QFont scaled(font);
    if (font.pixelSize() > 0) {
        const int floor = std::min(font.pixelSize(), Font::kSmallestSize);
        scaled.setPixelSize(std::max(floor, int(std::round(font.pixelSize() * scale))));
    } else {
        // In points: the share of this font's pixel size the smallest size is.
        const int pixels = QFontInfo(font).pixelSize();
        const qreal floor =
            pixels > Font::kSmallestSize ? font.pointSizeF() * Font::kSmallestSize / pixels : font.pointSizeF();
        scaled.setPointSizeF(std::max(floor, font.pointSizeF() * scale));
    }
    return scaled;
}

struct FittedTextWrap {
    QStringList lines;
    QList<int> starts;      // where each line starts in the text
    bool overflows = false; // a word wider than the line
};

// Wrapped lines, each line's text trimmed of the blank it was broken at. Words are broken only when
// asked (`anywhere`), for identifiers too long for a line.
FittedTextWrap fittedTextWrap(const QString& text, const QFont& font, qreal width, bool anywhere = false)
{
    FittedTextWrap wrap;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        wrap.lines << text.mid(line.textStart(), line.textLength()).trimmed();
        wrap.starts << line.textStart();
        if (line.naturalTextWidth() > width + 0.01)
            wrap.overflows = true;
    }
    layout.endLayout();
    return wrap;
}

} // namespace

FittedText FittedText::fit(const QString& text, const QFont& font, qreal width, int maxLines, qreal floor)
{
    const int steps = floor < kNoShrink ? kFittedTextSteps : 0;
    for (int step = 0; step <= steps; ++step) {
        const qreal scale = steps == 0 ? 1.0 : 1.0 - (1.0 - floor) * step / steps;
        const QFont scaled = fittedTextScaled(font, scale);
        auto wrap = fittedTextWrap(text, scaled, width);
        const bool fewEnough = maxLines == kAnyLines || wrap.lines.size() <= maxLines;
        if (fewEnough && !wrap.overflows)
            return {scaled, wrap.lines};
        if (step < steps)
            continue;
        // At the floor: break words too long for a line, keep the lines allowed, the last one
        // holding the rest of the text, elided.
        if (wrap.overflows)
            wrap = fittedTextWrap(text, scaled, width, true);
        const QFontMetricsF metrics(scaled);
        QStringList kept;
        const int count = maxLines == kAnyLines ? int(wrap.lines.size()) : std::min<int>(maxLines, wrap.lines.size());
        for (int i = 0; i < count; ++i) {
            const QString line = i == count - 1 ? text.mid(wrap.starts.at(i)).trimmed() : wrap.lines.at(i);
            kept << metrics.elidedText(line, Qt::ElideRight, width);
        }
        return {scaled, kept};
    }
    return {font, {}};
}

qreal FittedText::height() const
{
    return QFontMetricsF(font).lineSpacing() * lines.size();
}

qreal FittedText::width() const
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void FittedText::paintCentred(QPainter& painter, const QRectF& box, const QColor& colour) const
{
    painter.setFont(font);
    painter.setPen(colour);
    const qreal spacing = QFontMetricsF(font).lineSpacing();
    qreal top = box.center().y() - height() / 2;
    for (const auto& line : lines) {
        painter.drawText(QRectF(box.left(), top, box.width(), spacing), Qt::AlignHCenter | Qt::AlignVCenter, line);
        top += spacing;
    }
}

} // namespace palomir
