#include "UI/Multiview/MultiviewStreamIndicator.h"

namespace palomir {

std::optional<QString> MultiviewStreamIndicator::text(const StreamEngine::State& stream, bool ndiRunning)
{
    const bool live = stream.kind == StreamEngine::State::Kind::live;
    if (live)
        return ndiRunning ? QStringLiteral("STREAMING \u00B7 NDI") : QStringLiteral("STREAMING");
    if (ndiRunning)
        return QStringLiteral("NDI OUT");
    return std::nullopt;
}

} // namespace palomir
