#include "UI/Design/ElidedLabel.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/PlainLabel.h"

#include <QFontMetrics>

namespace palomir {

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(false);
    // One line tall, however tall its row.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    PlainLabel::setColor(*this, color);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == fullText_)
        return;
    fullText_ = text;
    // A screen reader hears the whole text, however it is cut.
    AccessibleText::setName(*this, text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(fullText_), metrics.height()};
}

// Any width will do: the text shortens to fit.
QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const QString shown = QFontMetrics(font()).elidedText(fullText_, mode_, width());
    if (text() != shown)
        setText(shown);
}

} // namespace palomir
