#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace palomir {

// The window-modal question before something is removed: a warning with the title as its text,
// the message under it, the destructive action and Cancel (the default). `confirmed` runs only
// for the destructive action; the box deletes itself when closed.
class DestructiveConfirmation {
public:
    DestructiveConfirmation() = delete;

    static QMessageBox* open(QWidget* parent, const QString& title, const QString& message, const QString& action,
                             std::function<void()> confirmed);
};

} // namespace palomir
