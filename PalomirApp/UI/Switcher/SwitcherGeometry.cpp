#include "UI/Switcher/SwitcherGeometry.h"

#include <algorithm>
#include <limits>

namespace palomir {

double SwitcherGeometry::heightCap(double viewportHeight, double otherRows)
{
    if (viewportHeight <= 0)
        return std::numeric_limits<double>::infinity();
    return std::max(viewportHeight - otherRows - kRoomToSpare, kShortestBlock);
}

SwitcherGeometry SwitcherGeometry::fit(double width, double heightCap)
{
    const double blockWidth = std::max(0.0, std::min(width - kNarrowestNotices - kGap, heightCap * kAspect));
    const double blockHeight = blockWidth / kAspect;
    const double columns = std::max(0.0, blockWidth - kGap);
    const double programme = columns * kProgrammeShare / (1 + kProgrammeShare);
    const double preview = columns - programme;
    SwitcherGeometry geometry;
    geometry.block = QRectF(0, 0, blockWidth, blockHeight);
    geometry.previewColumn = QRectF(0, 0, preview, blockHeight);
    geometry.previewPane = QRectF(0, 0, preview, preview * 9 / 16);
    geometry.programmePane = QRectF(preview + kGap, 0, programme, blockHeight);
    geometry.notices = QRectF(blockWidth + kGap, 0, std::max(0.0, width - blockWidth - kGap), blockHeight);
    return geometry;
}

} // namespace palomir
