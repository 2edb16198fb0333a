/*
 * Turns a request into a configured file dialog and reports at most one path. dialog() does all
 * the building, which lets the setup be examined without opening anything; choose() adds the
 * answer and opens it.
 */
#include "UI/Design/DialogFileChooser.h"

#include "UI/Design/Font.h"
#include "UI/Design/PlainLabel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace palomir {

QFileDialog* DialogFileChooser::dialog(QWidget* parent, const Request& request)
{
    auto* dialog = new QFileDialog(parent, request.title, request.folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.mode == Mode::directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters(request.nameFilters);
    }
    // An empty confirm text keeps Qt's own label on the accept button.
    if (!request.confirm.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.confirm);
    // Qt's dialog has no message line of its own: it goes under the file list.
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    // This relies on the dialog's layout being a grid; with any other layout the message is left
    // out. rowCount() is the first row past the existing ones, and the label spans all columns.
    if (!request.message.isEmpty() && grid)
        grid->addWidget(PlainLabel::make(request.message, Font::caption(), dialog->palette().color(QPalette::WindowText),
                                         true, dialog),
                        grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

void DialogFileChooser::choose(QWidget* parent, const Request& request, Answer answer)
{
    QFileDialog* opened = dialog(parent, request);
    QObject::connect(opened, &QDialog::finished, opened, [opened, answer = std::move(answer)](int result) {
        const QStringList files = opened->selectedFiles();
        // The emptiness check guards front(), so acceptance without a selection is answered like a
        // cancel.
        if (result == QDialog::Accepted && !files.isEmpty())
            answer(files.front());
        else
            answer(std::nullopt);
    });
    opened->open();
}

} // namespace palomir
