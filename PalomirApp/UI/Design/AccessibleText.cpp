#include "UI/Design/AccessibleText.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace palomir {

namespace {

constexpr const char* kRoleProperty = "palomirAccessibleRole";

// Qt asks with the object's class name, then with each base class's in turn: the first answer holds.
QAccessibleInterface* roleInterface(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void AccessibleText::setRole(QWidget& widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleInterface);
        return true;
    }();
    Q_UNUSED(installed);
    widget.setProperty(kRoleProperty, int(role));
}

void AccessibleText::setName(QWidget& widget, const QString& name)
{
    // Qt tells assistive tools of every setting, the same words too.
    if (widget.accessibleName() != name)
        widget.setAccessibleName(name);
}

void AccessibleText::setDescription(QWidget& widget, const QString& description)
{
    if (widget.accessibleDescription() != description)
        widget.setAccessibleDescription(description);
}

void AccessibleText::setHelp(QWidget& widget, const QString& help)
{
    setHelp(widget, help, help);
}

void AccessibleText::setHelp(QWidget& widget, const QString& help, const QString& spoken)
{
    const QString shown = help.toHtmlEscaped();
    if (widget.toolTip() != shown)
        widget.setToolTip(shown);
    // Without a description of its own, a screen reader would read the tooltip's markup.
    setDescription(widget, spoken);
}

QString AccessibleText::sentences(const QStringList& parts)
{
    QStringList said;
    QString spoken;
    for (const QString& part : parts) {
        if (part.isEmpty() || said.contains(part))
            continue;
        if (!spoken.isEmpty())
            spoken += sentenceBreak(spoken);
        spoken += part;
        said.append(part);
    }
    return spoken;
}

QString AccessibleText::sentenceBreak(const QString& sentence)
{
    const bool ended = !sentence.isEmpty() && QStringLiteral("?!.\u2026").contains(sentence.back());
    return ended ? QStringLiteral(" ") : QStringLiteral(". ");
}

} // namespace palomir
