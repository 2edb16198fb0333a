#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace palomir {

class FocusRing;

// The design's rule for the focus ring: a control shows one only while it holds the focus the
// operator moved there from the keyboard (Tab, Shift+Tab, a shortcut). A click gives the focus
// without a ring, so the control last clicked never looks selected beside the selected one. The
// ring goes when the window loses the focus and comes back with it. One filter on the whole
// application while it lives. Main thread only.
class KeyboardFocusRule : public QObject {
    Q_OBJECT

public:
    explicit KeyboardFocusRule(QObject* parent = nullptr);
    ~KeyboardFocusRule() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The control wearing the ring, or none.
    QWidget* ringed() const;

private:
    void focusIn(QWidget* control, Qt::FocusReason reason);
    void focusOut(QWidget* control);

    // A Tab key is down: the focus it moves is the operator's.
    bool tabbing_ = false;
    QPointer<QWidget> keyboardFocused_;
    // A FocusRing, held as the widget it still is while it is destroyed (and sends its last events).
    QPointer<QWidget> ring_;
    FocusRing* ring() const;
};

} // namespace palomir
