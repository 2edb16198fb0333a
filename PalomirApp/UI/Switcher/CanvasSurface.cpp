/*
 * Hands itself to the sink on construction, once its border is off, and again in refresh.
 */
#include "UI/Switcher/CanvasSurface.h"

#include "Core/CanvasSink.h"

namespace palomir {

CanvasSurface::CanvasSurface(CanvasSink& sink, QWidget* parent) : PreviewView(parent), sink_(sink)
{
    setShowsBorder(false);
    updateBorder();
    sink_.attach(this);
}

void CanvasSurface::refresh()
{
    sink_.attach(this);
}

} // namespace palomir
