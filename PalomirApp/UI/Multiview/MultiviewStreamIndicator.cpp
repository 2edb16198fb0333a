/*
 * Turns the outputs' state into the footer's text: a live stream with NDI reads "STREAMING · NDI",
 * NDI alone "NDI OUT", and neither gives no indicator.
 */
#include "UI/Multiview/MultiviewStreamIndicator.h"

namespace palomir {

std::optional<MultiviewStreamIndicator> MultiviewStreamIndicator::shown(const StreamEngine::State& stream,
                                                                        bool ndiRunning,
                                                                        const std::optional<std::string>& liveWarning)
{
    // A warning is looked at only past this point, so one passed with a stream that is not live is
    // ignored.
    if (stream.kind != StreamEngine::State::Kind::live)
        return ndiRunning ? std::optional(MultiviewStreamIndicator {QStringLiteral("NDI OUT")}) : std::nullopt;
    // In the footer's capitals, as its other indicators.
    const bool warns = liveWarning.has_value();
    QString text = warns ? QString::fromStdString(*liveWarning).toUpper() : QStringLiteral("STREAMING");
    if (ndiRunning)
        text += QStringLiteral(" \u00B7 NDI");
    return MultiviewStreamIndicator {text, warns};
}

} // namespace palomir
