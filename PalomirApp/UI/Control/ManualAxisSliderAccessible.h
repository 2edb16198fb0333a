#pragma once

#include <QAccessibleWidget>

namespace palomir {

class ManualAxisSlider;

// What an assistive tool sees of a manual axis slider: one slider (no children) with its label
// and hint, valued "Driving" or "Stopped", whose increase and decrease actions are the slider's
// brief moves towards far and near.
class ManualAxisSliderAccessible : public QAccessibleWidget {
public:
    explicit ManualAxisSliderAccessible(ManualAxisSlider* slider);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    ManualAxisSlider* slider() const;
};

} // namespace palomir
