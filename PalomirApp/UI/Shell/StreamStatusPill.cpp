#include "UI/Shell/StreamStatusPill.h"

#include "Engines/Program/NDIOutputEngine.h"


namespace palomir {

std::optional<StreamStatusPill::Pill> StreamStatusPill::pill(const StreamEngine::State& stream, bool ndiRunning,
                                                             const std::optional<std::string>& liveWarning)
{
    using Kind = StreamEngine::State::Kind;
    switch (stream.kind) {
    case Kind::idle:
        if (ndiRunning)
            return Pill {StatusPill::State::live, "NDI out"};
        return std::nullopt;
    case Kind::connecting:
        return Pill {StatusPill::State::warn, "Connecting"};
    case Kind::live:
        if (liveWarning)
            return Pill {StatusPill::State::warn, QString::fromStdString(*liveWarning)};
        return Pill {StatusPill::State::live, "Streaming"};
    case Kind::stopping:
        return Pill {StatusPill::State::warn, "Stopping"};
    case Kind::failed:
        return Pill {StatusPill::State::warn, "Stream failed"};
    }
    return std::nullopt;
}

StreamStatusPill::StreamStatusPill(StreamEngine& engine, NDIOutputEngine& ndi, QWidget* parent)
    : StatusPill(StatusPill::State::off, QString(), parent), engine_(engine), ndi_(ndi)
{
    setToolTip(QStringLiteral("Switcher \u203A Destinations"));
    connect(&engine_, &StreamEngine::changed, this, &StreamStatusPill::refresh);
    connect(&ndi_, &NDIOutputEngine::changed, this, &StreamStatusPill::refresh);
    refresh();
}

void StreamStatusPill::refresh()
{
    const auto shown = pill(engine_.state(), ndi_.isRunning(), engine_.liveWarning());
    if (shown) {
        setState(shown->state);
        setLabel(shown->label);
    }
    // Hidden, the pill takes no room in the bar's row.
    setVisible(shown.has_value());
}

} // namespace palomir
