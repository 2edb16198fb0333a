#pragma once

#include "UI/Design/Symbol.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace palomir {

// What a list or page shows when it has nothing to show: an optional symbol, a title and a
// message wrapping within 420, all centred in the full width offered.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& title, const QString& message, std::optional<Symbol> systemImage = std::nullopt,
        QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

private:
    QLabel* title_;
    QLabel* message_;
};

} // namespace palomir
