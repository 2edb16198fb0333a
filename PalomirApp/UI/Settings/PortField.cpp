#include "UI/Settings/PortField.h"

#include "UI/Design/Font.h"
#include "UI/Design/Style.h"

#include <QRegularExpression>

#include <limits>

namespace palomir {

PortField::PortField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    palomirField(this);
    setPlaceholderText(placeholder);
    setFixedWidth(kWidth);
    // Return gives returnPressed before editingFinished: the entry is written before the apply.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        commit();
        if (onSubmit)
            onSubmit();
    });
    connect(this, &QLineEdit::editingFinished, this, &PortField::commit);
}

void PortField::showPort(std::uint16_t port)
{
    shown_ = port;
    if (!hasFocus())
        setText(QString::number(port));
}

std::optional<std::uint16_t> PortField::port(const QString& text)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString entry = text.trimmed();
    if (!wholeNumber.match(entry).hasMatch())
        return std::nullopt;
    bool fits = false;
    const long long value = entry.toLongLong(&fits);
    // No port lies outside 0…65535: such a number stands for 0, which every listener refuses with
    // its sentence, never for a port the operator did not type.
    if (!fits || value < 0 || value > std::numeric_limits<std::uint16_t>::max())
        return 0;
    return static_cast<std::uint16_t>(value);
}

void PortField::commit()
{
    const auto entered = port(text());
    if (entered) {
        shown_ = *entered;
        if (onCommit)
            onCommit(*entered);
    }
    setText(QString::number(shown_));
}

} // namespace palomir
