#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

#include <cstdint>

class QPainter;

namespace palomir {

// Text whose digits do not jump: every digit takes one cell as wide as the font's widest digit and
// is centred in it; other characters keep their own advance. The installed Inter has proportional
// default figures and Qt 6.4 has no font-feature switch, so the numeric and timecode roles go
// through here wherever digits change in place (clocks, counters, badges, rates).
class TabularText {
public:
    static qreal digitCell(const QFont& font);
    static qreal width(const QFont& font, const QString& text);
    // Draws with the painter's font and pen, the baseline starting at origin. Each character is
    // laid out once per font and kept, so text redrawn as it changes (a running clock) is never
    // shaped again. Main thread only.
    static void draw(QPainter& painter, const QPointF& origin, const QString& text);
    // Characters laid out for drawing so far, in every font.
    static std::uint64_t charactersLaidOut();
};

} // namespace palomir
