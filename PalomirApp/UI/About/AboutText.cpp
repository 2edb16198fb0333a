#include "UI/About/AboutText.h"

#include <QLabel>

namespace palomir {

QLabel* AboutText::label(const QString& text, const QFont& font, const QColor& color, bool wraps)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace palomir
