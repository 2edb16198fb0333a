/*
 * Opens a fresh colour dialog for each request and turns its finished signal into one answer, a
 * colour when accepted and none otherwise.
 */
#include "UI/Design/DialogColourChooser.h"

#include <QColorDialog>

namespace palomir {

void DialogColourChooser::choose(QWidget* parent, const QColor& initial, const QString& title, Answer answer)
{
    auto* dialog = new QColorDialog(initial, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    // Deletion on close is deferred to the event loop, so the dialog can still be read here.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        if (result == QDialog::Accepted)
            answer(dialog->selectedColor());
        else
            answer(std::nullopt);
    });
    dialog->open();
}

} // namespace palomir
