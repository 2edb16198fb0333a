#pragma once

#include "UI/Design/PreviewPull.h"
#include "UI/Design/PreviewView.h"

#include <QPointer>

#include <chrono>

namespace palomir {

class AppState;

// A source button's live thumbnail: pulls its capture channel's latest frame 30 times a second while
// shown, on the clock every pulled preview shares, and shows it; a pull that finds none leaves the
// last picture. Changing the channel moves the next pull to it, through the same view. Main thread
// only.
class SwitcherSourceSurface : public PreviewView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPullInterval {1000 / 30};

    SwitcherSourceSurface(AppState& state, int channel, QWidget* parent = nullptr);
    ~SwitcherSourceSurface() override;

    void setChannel(int channel) { channel_ = channel; }
    int channel() const { return channel_; }
    bool isPulling() const { return pull_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pull();

    QPointer<AppState> state_;
    int channel_;
    PreviewPull pull_;
};

} // namespace palomir
