#pragma once

#include "Engines/Program/StreamEngine.h"
#include "UI/Design/StatusPill.h"

#include <QString>

#include <optional>

namespace palomir {

class NDIOutputEngine;

// The top bar's streaming pill: what the programme is doing on the way out, from the stream
// engine first and the NDI output only while no stream runs. Hidden, taking no room, while neither
// sends anything. Main thread only.
class StreamStatusPill : public StatusPill {
    Q_OBJECT

public:
    struct Pill {
        StatusPill::State state;
        QString label;
        bool operator==(const Pill&) const = default;
    };

    // The pill for the stream engine's state and whether the NDI output runs; none for no pill.
    // A failure's message is not shown; a live stream's warning is, in place of "Streaming".
    static std::optional<Pill> pill(const StreamEngine::State& stream, bool ndiRunning,
                                    const std::optional<std::string>& liveWarning = std::nullopt);

    // Both engines must outlive the pill.
    StreamStatusPill(StreamEngine& engine, NDIOutputEngine& ndi, QWidget* parent = nullptr);

    void refresh();

private:
    StreamEngine& engine_;
    NDIOutputEngine& ndi_;
};

} // namespace palomir
