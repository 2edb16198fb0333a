#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

class QWidget;

namespace palomir {

// The words a widget that paints its state gives assistive tools: its role, its accessible name or
// description, and a help text whose tooltip is markup. Qt tells assistive tools of every name or
// description set, the same words too; these set only new words, so a caller may set them on every
// refresh and a change is told once. Callers build words only when their state changes, never per
// picture. Main thread only.
class AccessibleText {
public:
    // What the widget is to assistive tools, in place of a plain widget's "filler" that screen
    // readers pass over: a pill or a tag is text. Set before the widget is first read.
    static void setRole(QWidget& widget, QAccessible::Role role);
    static void setName(QWidget& widget, const QString& name);
    static void setDescription(QWidget& widget, const QString& description);
    // `help` shown as the tooltip (escaped: names from outside are never markup) and told as the
    // description, plain.
    static void setHelp(QWidget& widget, const QString& help);
    // A help text whose tooltip and spoken words differ, as where the tooltip shows a template.
    static void setHelp(QWidget& widget, const QString& help, const QString& spoken);
    // Texts painted apart (a status line's state, format and counts) as one description read
    // aloud: each part its own sentence, the empty and the repeated left out.
    static QString sentences(const QStringList& parts);
    // What follows `sentence` before the next: a space after its own stop, else a full stop and one.
    static QString sentenceBreak(const QString& sentence);
};

} // namespace palomir
