#include "UI/Design/TabularText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <deque>

namespace palomir {

namespace {

// Fonts whose characters are kept laid out, the most recently drawn first: the numeric and
// timecode roles are a handful, so an older one dropped is seldom drawn again.
constexpr std::size_t kTabularTextFonts = 16;
// Characters kept laid out for one font; past that the font starts afresh.
constexpr qsizetype kTabularTextGlyphsPerFont = 256;

std::uint64_t tabularTextLaidOut = 0;

// A font as painted on devices of one resolution: its digit cell, its ascent and the characters
// drawn in it so far, each laid out once with its advance, so a clock drawn ten times a second
// never shapes its digits again.
struct TabularGlyphs {
    struct Glyph {
        QStaticText text;
        qreal advance = 0;
    };

    TabularGlyphs(const QFont& font, int dpi)
        : font(font), dpi(dpi), cell(TabularText::digitCell(font)), ascent(QFontMetricsF(font).ascent())
    {
    }

    const Glyph& glyph(QChar c, const QFontMetricsF& metrics)
    {
        auto found = glyphs.constFind(c.unicode());
        if (found != glyphs.constEnd())
            return *found;
        if (glyphs.size() >= kTabularTextGlyphsPerFont)
            glyphs.clear();
        Glyph made {QStaticText(QString(c)), metrics.horizontalAdvance(c)};
        made.text.setTextFormat(Qt::PlainText);
        made.text.prepare(QTransform(), font);
        ++tabularTextLaidOut;
        return *glyphs.insert(c.unicode(), made);
    }

    QFont font;
    int dpi;
    qreal cell;
    qreal ascent;
    QHash<char16_t, Glyph> glyphs;
};

// Main thread only, as painting is.
TabularGlyphs& tabularGlyphs(const QFont& font, int dpi)
{
    static std::deque<TabularGlyphs> kept;
    auto found = std::find_if(kept.begin(), kept.end(),
                              [&](const TabularGlyphs& glyphs) { return glyphs.dpi == dpi && glyphs.font == font; });
    if (found != kept.end())
        return *found;
    if (kept.size() >= kTabularTextFonts)
        kept.pop_back();
    return kept.emplace_front(font, dpi);
}

} // namespace

qreal TabularText::digitCell(const QFont& font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    return widest;
}

qreal TabularText::width(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(font);
    qreal total = 0;
    for (const QChar c : text)
        total += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return total;
}

void TabularText::draw(QPainter& painter, const QPointF& origin, const QString& text)
{
    const QFont& font = painter.font();
    const QPaintDevice* device = painter.device();
    TabularGlyphs& glyphs = tabularGlyphs(font, device ? device->logicalDpiY() : 0);
    const QFontMetricsF metrics(font);
    // A static text is placed by its top left: its baseline lies one ascent below.
    const qreal top = origin.y() - glyphs.ascent;
    qreal x = origin.x();
    for (const QChar c : text) {
        const TabularGlyphs::Glyph& glyph = glyphs.glyph(c, metrics);
        const qreal slot = c.isDigit() ? glyphs.cell : glyph.advance;
        painter.drawStaticText(QPointF(x + (slot - glyph.advance) / 2, top), glyph.text);
        x += slot;
    }
}

std::uint64_t TabularText::charactersLaidOut()
{
    return tabularTextLaidOut;
}

} // namespace palomir
