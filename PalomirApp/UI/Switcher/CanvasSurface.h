#pragma once

#include "UI/Design/PreviewView.h"

namespace palomir {

class CanvasSink;

// A switcher monitor's picture: the preview view a CanvasSink shows the frame loop's renders on.
// It attaches itself when made and again on every refresh, each time showing the sink's latest
// frame at once, so a monitor built while the loop already runs is never blank. The sink outlives
// it and goes on working without it. Main thread only.
class CanvasSurface : public PreviewView {
    Q_OBJECT
public:
    // `sink` must outlive the surface.
    explicit CanvasSurface(CanvasSink& sink, QWidget* parent = nullptr);

    void refresh();
    CanvasSink& sink() const { return sink_; }

private:
    CanvasSink& sink_;
};

} // namespace palomir
