#pragma once

#include <QAccessibleWidget>

namespace palomir {

class Switch;

// A switch as assistive tools know one: a check box that says whether it is on, and whose action
// toggles it as a click would.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(Switch* control);

    // Makes Qt ask this class for every switch; once is enough.
    static void install();

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    Switch& control() const;
};

} // namespace palomir
