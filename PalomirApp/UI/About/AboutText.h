#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace palomir {

// The About page's and the report sheet's texts: plain text (never markup) in a font role and a
// palette colour, wrapping onto as many lines as the width needs when asked.
class AboutText {
public:
    AboutText() = delete;

    static QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wraps = false);
};

} // namespace palomir
