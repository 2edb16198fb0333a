#pragma once

#include <QWidget>

namespace palomir {

// The ring round the control that holds the keyboard focus: a child laid over the whole control,
// stroked in `accent` just inside its edge, transparent to the pointer. Being a child it moves,
// scrolls and is clipped with the control, whatever the control draws itself.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    explicit FocusRing(QWidget* control);

    // Follows the control's size and stays above its other children.
    void fit();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir
