#pragma once

#include <QAccessibleWidget>

namespace palomir {

class HoldButton;

// What an assistive tool sees of a hold button: one button (no children) with its label and
// hint, whose press action is the button's brief move (activate()).
class HoldButtonAccessible : public QAccessibleWidget {
public:
    explicit HoldButtonAccessible(HoldButton* button);

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    HoldButton* button() const;
};

} // namespace palomir
