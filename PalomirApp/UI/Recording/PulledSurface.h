#pragma once

#include "PixelBuffer/PixelBufferRef.h"
#include "UI/Design/PreviewPull.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace palomir {

class AppState;
class PreviewView;

// A channel tile's live picture: one preview view that pulls the newest picture from the state
// 30 times a second while shown, on the clock every pulled preview shares, and paints it as it
// comes back with the rest of the tick's. No picture presents nothing (the last one stays).
// Removing the surface stops the pulls and clears the view, so no pull ever lands in a removed
// tile; a state gone first presents nothing.
class PulledSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPullInterval {1000 / 30};

    ~PulledSurface() override;

    // The view's border follows the channel's recording.
    void setRecording(bool recording);

    PreviewView& view() const { return *view_; }
    bool isPulling() const { return pull_.isActive(); }

protected:
    PulledSurface(AppState& state, QWidget* parent);

    // The picture to present now, or none.
    virtual PixelBufferRef pull(AppState& state) const = 0;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    QPointer<AppState> state_;
    PreviewView* view_;
    PreviewPull pull_;
};

} // namespace palomir
