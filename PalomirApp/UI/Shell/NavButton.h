#pragma once

#include <QAbstractButton>

namespace palomir {

// One page button of the top bar: the page title on one line, on the accent gradient while its
// page is shown; otherwise muted, with a faint white highlight while the pointer is over it. The
// whole padded rectangle takes clicks and hover. It takes keyboard focus in the tab order and
// Space presses it. Main thread only.
class NavButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit NavButton(const QString& title, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }

    QSize sizeHint() const override;
    // Never squeezed: the whole title always shows.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
};

} // namespace palomir
