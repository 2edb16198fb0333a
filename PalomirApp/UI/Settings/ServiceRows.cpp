/*
 * Arranges ready-made controls into rows and connects no signals. The switch, field and button
 * come from the caller, while the labels are made here. The returned layouts have no parent, so
 * the caller must place them in a widget's layout, which then takes over the row and its controls.
 */
#include "UI/Settings/ServiceRows.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Switch.h"
#include "UI/Settings/PortField.h"

#include <QHBoxLayout>
#include <QLabel>

namespace palomir {

QHBoxLayout* ServiceRows::switchRow(const QString& label, Switch* toggle)
{
    auto* row = new QHBoxLayout;
    auto* text = PlainLabel::make(label, Font::body(), Palette::text());
    text->setBuddy(toggle);
    toggle->setAccessibleName(label);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QHBoxLayout* ServiceRows::portRow(PortField* field, PalomirButton* apply)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(kPortSpacing);
    row->addWidget(PlainLabel::make(QStringLiteral("Port"), Font::body(), Palette::text()), 0, Qt::AlignVCenter);
    row->addWidget(field, 0, Qt::AlignVCenter);
    row->addWidget(apply, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The "Port" label is not tied to the field, so the field needs its own name for screen
    // readers.
    field->setAccessibleName(QStringLiteral("Port"));
    return row;
}

QLabel* ServiceRows::selectableText(const QString& text, const QColor& color)
{
    auto* label = PlainLabel::make(text, Font::numeric(), color, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace palomir
