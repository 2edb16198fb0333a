#include "Core/StateFacet.h"

namespace palomir {

void StateFacet::noteChange()
{
    ++changeGeneration_;
    if (noticeQueued_)
        return;
    noticeQueued_ = true;
    // Bound to this facet: a notice still queued when the facet goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            noticeQueued_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

} // namespace palomir
