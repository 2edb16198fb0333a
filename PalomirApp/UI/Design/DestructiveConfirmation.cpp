#include "UI/Design/DestructiveConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace palomir {

QMessageBox* DestructiveConfirmation::open(QWidget* parent, const QString& title, const QString& message,
                                           const QString& action, std::function<void()> confirmed)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* destroy = box->addButton(action, QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [destroy, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         if (clicked == destroy)
                             confirmed();
                     });
    box->open();
    return box;
}

} // namespace palomir
