/*
 * Stacks a title over a control in a new parentless widget, which becomes the control's parent;
 * the caller must give the widget an owner.
 */
#include "UI/Settings/LabeledField.h"

#include "UI/Design/SectionTitle.h"

#include <QVBoxLayout>

namespace palomir {

QWidget* LabeledField::make(const QString& title, QWidget* control)
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(new SectionTitle(title, field), 0, Qt::AlignLeft);
    column->addWidget(control);
    return field;
}

} // namespace palomir
