#pragma once

#include <QWidget>

namespace palomir {

class AppState;
class ControlRailWidths;
class PageHost;

// The Control window's content: the Control page filling the window, with no top bar, notice or
// scroll area. While the window is open the keyboard may drive the selected camera (source
// "controlWindow"); closing the window gives that up. Main thread only.
class ControlWindowView : public QWidget {
    Q_OBJECT

public:
    // `state` and `railWidths` (shared with the main window's Control page) must outlive the view.
    ControlWindowView(AppState& state, ControlRailWidths& railWidths, QWidget* parent = nullptr);

    PageHost& pageHost() { return *pageHost_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppState& state_;
    PageHost* pageHost_;
};

} // namespace palomir
