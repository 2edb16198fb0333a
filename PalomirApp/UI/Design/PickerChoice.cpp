/*
 * Puts a stored choice into a combo box without signals, touching only what differs.
 */
#include "UI/Design/PickerChoice.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace palomir {

QString PickerChoice::unavailable(const QString& stored)
{
    return stored + QStringLiteral(" (unavailable)");
}

void PickerChoice::show(QComboBox& picker, int index, const QString& stored)
{
    // QComboBox shows its placeholder while the index is -1, so the missing name appears there
    // without becoming an entry.
    const QString placeholder = index < 0 ? unavailable(stored) : QString();
    if (picker.placeholderText() != placeholder)
        picker.setPlaceholderText(placeholder);
    if (picker.currentIndex() != index) {
        const QSignalBlocker quiet(&picker);
        picker.setCurrentIndex(index);
    }
}

} // namespace palomir
