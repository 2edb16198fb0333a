#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/ProgramCompositor.h"

#include <QMetaObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace palomir {

class AppState;

// The programme's two local outputs: the programme recording and the NDI programme source. Both
// take their pictures from the canvas tick and their sound from the programme audio sink, so
// starting either keeps the frame loop running and routes the programme sound. Failures show in
// the engines' own error fields. Main thread only.
class ProgrammeOutputs {
public:
    // Repeats the programme recorder's and the NDI output's changes as the streaming facet's.
    explicit ProgrammeOutputs(AppState& state);
    ~ProgrammeOutputs();
    ProgrammeOutputs(const ProgrammeOutputs&) = delete;
    ProgrammeOutputs& operator=(const ProgrammeOutputs&) = delete;

    // "Programme <take stamp>.mov" in the programme folder (else the ISO folder), at the canvas
    // size and the programme's frame rate. Refused, with the recorder's error saying so, while the
    // recording folder's disk is full: when the last look found it so, a fresh look decides.
    void startProgramRecording();
    // Starts the frame loop and the sound only when the sender was created.
    void startNDIOutput();
    // Start-up: the recording scheduler asks for, starts and stops the programme recording here.
    void installSchedulerHooks();

    // A capture channel's place in the recorder group; none for a channel of no capture card.
    using RecorderChannelOf = std::function<std::optional<RecorderEngine::ChannelID>(int channel)>;

    // Shared with go-live. A capture-card channel on programme lends its signal's frame rate to the
    // stream settings; every other programme keeps the rate in force.
    void followProgrammeFrameRate();
    // The rate that channel's signal reports: the first snapshot of its recorder channel (snapshots
    // are numbered by the group, not by capture channel), when above 0. None for a programme on a
    // media slot, on black or on a channel of no capture card.
    static std::optional<double> programmeChannelRate(const ProgramCompositor::Source& program,
                                                      const RecorderChannelOf& recorderChannel,
                                                      const std::vector<RecorderEngine::ChannelSnapshot>& channels);
    // The compositor renders at the stream settings' size.
    void fitCanvasToStream();

private:
    // A take a failure ended is said once (the capture facet's programmeStop and a diagnostics
    // line); a disk without room counts as full for the preflight at once.
    void followProgrammeRecorder();
    // The programme records into the recording folder, whose disk the last look found full.
    bool recordsOnAFullDisk() const;
    void beginProgramTake();

    AppState& state_;
    QMetaObject::Connection following_;
    bool stopNoted_ = false;
};

} // namespace palomir
