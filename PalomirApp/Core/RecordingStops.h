#pragma once

#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;
class ProgramRecorder;

// What the window says of a recording that stopped by itself, or would not start, with its cause:
// "Programme recording stopped: the disk is full". The top bar, the notice under it and the
// Switcher page's header read these. Main thread only.
class RecordingStops {
public:
    static constexpr const char* kDiskFullCause = "the disk is full";

    RecordingStops() = delete;

    // The programme take that the recorder's last failure ended; none while it records or when it
    // was stopped as asked.
    static std::optional<std::string> programmeStopped(const ProgramRecorder& recorder);
    // Why the last "Record programme" did not start a take; none when it did.
    static std::optional<std::string> programmeRefused(const ProgramRecorder& recorder);
    // Every recording stopped by itself now, the programme's first (kept until a take starts again
    // or the notice is dismissed), then the ISO takes' while they record on a full disk.
    static std::vector<std::string> notices(AppState& state);
};

} // namespace palomir
