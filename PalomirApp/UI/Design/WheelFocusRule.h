#pragma once

#include <QObject>

namespace palomir {

// The design's rule for the mouse wheel: a picker, slider or number field takes it only once the
// operator has given it the focus (a click or Tab); otherwise the wheel goes on to what holds the
// control, so the page under the pointer scrolls. Qt lets such a control take the wheel, and with
// it the focus, whenever the pointer is over it, which changed settings while the operator
// scrolled a page. One filter on the whole application while it lives. Main thread only.
class WheelFocusRule : public QObject {
    Q_OBJECT

public:
    explicit WheelFocusRule(QObject* parent = nullptr);
    ~WheelFocusRule() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A combo box, spin box or slider; not a scroll bar, which only ever scrolls.
    static bool governs(const QObject* object);
};

} // namespace palomir
