#pragma once

#include "Core/FramePresenter.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <QObject>
#include <QPointer>

#include <concepts>

namespace palomir {

// The hand-off between the programme frame loop and a monitor: the loop delivers every rendered
// frame, the sink keeps the latest and shows it on the view attached now, if any. A view built
// after the first frames shows the latest at once. The view is held weakly: one that is destroyed
// is never called, and the sink goes on working for the frame loop. Frames are shared, never
// copied. Main thread only.
class CanvasSink {
public:
    CanvasSink() = default;
    CanvasSink(const CanvasSink&) = delete;
    CanvasSink& operator=(const CanvasSink&) = delete;

    // Keeps `frame` as the latest (an absent render clears it) and presents it on the attached
    // view, whose picture an absent frame leaves in place.
    void deliver(const PixelBufferRef& frame);
    const PixelBufferRef& latest() const { return latest_; }

    // Makes `view` the one that shows this sink and presents the latest frame on it at once.
    template <class View>
    requires std::derived_from<View, QObject> && std::derived_from<View, FramePresenter>
    void attach(View* view) { attach(static_cast<QObject*>(view), static_cast<FramePresenter*>(view)); }

    // The view attached now, none once it is destroyed.
    FramePresenter* view() const { return object_ ? presenter_ : nullptr; }

private:
    void attach(QObject* object, FramePresenter* presenter);

    QPointer<QObject> object_;
    FramePresenter* presenter_ = nullptr;
    PixelBufferRef latest_;
};

} // namespace palomir
