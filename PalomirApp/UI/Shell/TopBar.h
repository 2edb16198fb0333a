#pragma once

#include "Core/ContentTabs.h"

#include <QWidget>

#include <map>

namespace palomir {

class AppState;
class NavButton;
class StatusPill;
class StreamStatusPill;

// The strip across the top of the main window: the product mark and name, one button per page,
// and the status pills (game controllers, streaming or NDI, and last a recording that stopped by
// itself, else the recording, else the selected camera).
// The page buttons keep their whole titles; when the window is narrow the camera pill gives up
// width first and cuts its label. Main thread only.
class TopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 60;

    // `state` must outlive the bar.
    explicit TopBar(AppState& state, QWidget* parent = nullptr);

    void refresh();

    NavButton& navButton(ContentTabs::Tab tab) { return *navButtons_.at(tab); }
    StatusPill& gamepadPill() { return *gamepadPill_; }
    StreamStatusPill& streamPill() { return *streamPill_; }
    StatusPill& cameraPill() { return *cameraPill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLayout* brand();
    QLayout* navigation();
    void refreshGamepadPill();
    void refreshCameraPill();

    AppState& state_;
    std::map<ContentTabs::Tab, NavButton*> navButtons_;
    StatusPill* gamepadPill_;
    StreamStatusPill* streamPill_;
    StatusPill* cameraPill_;
};

} // namespace palomir
