#pragma once

#include <string_view>

namespace palomir {

// Keeps the computer from sleeping while a take writes: one activity, held from the first start of
// a take until nothing records any more. Main thread only.
class RecordingActivity {
public:
    static constexpr std::string_view kReason = "Recording to disk";

    virtual ~RecordingActivity() = default;

    // Begins the activity; nothing while one is held.
    virtual void begin() = 0;
    // Ends it; nothing when none is held.
    virtual void end() = 0;
    virtual bool isHeld() const = 0;
};

} // namespace palomir
