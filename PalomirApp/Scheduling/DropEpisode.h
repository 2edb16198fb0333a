#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace palomir {

// Says a run of dropped pictures in the diagnostics log once, not once a picture: a line as the
// drops begin and one with their number once none has come for kQuiet. Fed the running count of
// pictures dropped whenever its owner looks (a status refresh, a frame handed on). Any one thread.
class DropEpisode {
public:
    static constexpr std::chrono::seconds kQuiet {2};

    // `subject` names what drops in both lines, e.g. "channel=3" or "programme".
    explicit DropEpisode(std::string subject);

    // The count so far (it only grows within a take; a smaller one starts a new take).
    void observe(std::uint64_t dropped, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // A take ended: an episode still open is closed with what it dropped.
    void end();
    bool dropping() const { return dropping_; }

private:
    std::string subject_;
    std::uint64_t seen_ = 0;
    bool dropping_ = false;
    std::uint64_t episodeStart_ = 0;
    std::chrono::steady_clock::time_point lastDrop_;
};

} // namespace palomir
