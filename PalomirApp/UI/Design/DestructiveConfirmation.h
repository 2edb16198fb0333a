#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;

namespace palomir {

class PalomirButton;

// The sheet that asks before something is removed: the title as its heading, the message under
// it, then Cancel and the destructive action, filled in `live`. Cancel (or Escape) closes it;
// `confirmed` runs only for the destructive action. It deletes itself when closed.
class DestructiveConfirmation : public QDialog {
    Q_OBJECT

public:
    static DestructiveConfirmation* ask(QWidget* parent, const QString& title, const QString& message,
                                        const QString& action, std::function<void()> confirmed);

    // The heading and the message under it (hidden when there is none), both plain text.
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QAbstractButton* actionButton() const;
    QAbstractButton* cancelButton() const;

    static constexpr int kWidth = 400;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 8;
    static constexpr int kButtonsTop = 14;
    static constexpr int kButtonSpacing = 8;

private:
    DestructiveConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& action,
                            std::function<void()> confirmed);

    QLabel* title_;
    QLabel* message_;
    PalomirButton* action_;
    PalomirButton* cancel_;
};

} // namespace palomir
