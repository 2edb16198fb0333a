/*
 * Passes its arguments unchanged to PlainLabel::make and returns the label it makes.
 */
#include "UI/About/AboutText.h"

#include "UI/Design/PlainLabel.h"

namespace palomir {

QLabel* AboutText::label(const QString& text, const QFont& font, const QColor& color, bool wraps)
{
    return PlainLabel::make(text, font, color, wraps);
}

} // namespace palomir
