/*
 * Puts a heading over the pill and turns a click into a request: the handler leaves the pill as it
 * is.
 */
#include "UI/Control/ModeToggle.h"

#include "UI/Control/ModePill.h"
#include "UI/Design/SectionTitle.h"

#include <QVBoxLayout>

namespace palomir {

ModeToggle::ModeToggle(const QString& title, QWidget* parent) : QWidget(parent), pill_(new ModePill(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(new SectionTitle(title, this), 0, Qt::AlignLeft);
    column->addWidget(pill_, 0, Qt::AlignLeft);
    pill_->setAccessibleName(title);
    connect(pill_, &ModePill::clicked, this, [this] {
        // `onToggle` may be unset, and calling an empty std::function throws. With the pill on
        // automatic, a click asks for false.
        if (onToggle)
            onToggle(!pill_->isAutomatic());
    });
}

void ModeToggle::setAutomatic(bool automatic) { pill_->setAutomatic(automatic); }

} // namespace palomir
