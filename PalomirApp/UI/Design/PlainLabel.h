#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace palomir {

// A label of plain text (never markup) in a font role and a palette colour, wrapping onto as many
// lines as the width needs when asked.
class PlainLabel {
public:
    PlainLabel() = delete;

    static QLabel* make(const QString& text, const QFont& font, const QColor& color, bool wraps = false,
                        QWidget* parent = nullptr);
    // Sets the text colour; an unchanged colour repaints nothing.
    static void setColor(QLabel& label, const QColor& color);
    // A row shown only with a text: shows `text` when there is one, else hides the label. An
    // unchanged text is not set again.
    static void showText(QLabel& label, const std::optional<QString>& text);
};

} // namespace palomir
