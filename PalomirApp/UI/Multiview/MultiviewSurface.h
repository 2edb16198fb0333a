#pragma once

#include "UI/Design/PreviewPull.h"

#include <QPointer>
#include <QWidget>

namespace palomir {

class AppState;
class PreviewView;

// A Multiview tile's picture: pulls the channel's latest frame 15 times a second, on the clock every
// pulled preview shares, into its preview view, which keeps the last picture when none comes. The
// pull stops with the surface (its view goes with it), or for good at the first tick after the
// state has gone.
class MultiviewSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPullIntervalMs = 1000 / 15;

    MultiviewSurface(AppState& state, int channel, QWidget* parent = nullptr);

    PreviewView& view() const { return *view_; }
    bool isPulling() const { return pull_.isActive(); }

private:
    void pull();

    QPointer<AppState> state_;
    int channel_;
    PreviewView* view_;
    PreviewPull pull_;
};

} // namespace palomir
