/*
 * Starts programme recording takes and the NDI output, and turns a take that failed into a stop
 * notice and a diagnostics line. A take request passes a disk check, then fixes canvas size and
 * frame rate, starts the recorder with them, and only then sets the frame loop and the sound
 * routing going. The recorder's change signal leads back here, where a flag kept between signals
 * tells a new failure from one already reported. The recording scheduler's start hook enters by
 * the same path as a direct request.
 */
#include "Core/ProgrammeOutputs.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/RecordingFormats.h"
#include "Core/RecordingStops.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Support/TakeStamp.h"
#include "System/PalomirDiagnostics.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace palomir {

namespace {

constexpr const char* kProgrammeFilePrefix = "Programme ";

} // namespace

ProgrammeOutputs::ProgrammeOutputs(AppState& state) : state_(state)
{
    auto& streaming = state.streaming();
    auto note = [&streaming] { streaming.noteChange(); };
    QObject::connect(&state.programRecorder(), &ProgramRecorder::changed, &streaming, note);
    QObject::connect(&state.ndiOutput(), &NDIOutputEngine::changed, &streaming, note);
    // The connection's context is the streaming object, so Qt would not drop it when the outputs
    // go. The lambda holds this, so the handle is kept for the destructor to disconnect.
    following_ = QObject::connect(&state.programRecorder(), &ProgramRecorder::changed, &streaming,
                                  [this] { followProgrammeRecorder(); });
}

// The recorder outlives the outputs and says its last take's end as it goes.
ProgrammeOutputs::~ProgrammeOutputs()
{
    QObject::disconnect(following_);
}

void ProgrammeOutputs::followProgrammeRecorder()
{
    const ProgramRecorder& recorder = state_.programRecorder();
    if (recorder.isRecording()) {
        // Rearms the notice, so a failure of this take is reported even if the one before failed
        // too.
        stopNoted_ = false;
        // Once the take's file is open it is writing again.
        if (!recorder.isOpening())
            state_.capture().programmeStop.set(std::nullopt);
        return;
    }
    // The preflight's verdict is about the recording destination, so a lack of space in another
    // folder must not mark it full.
    const bool onTheRecordingDisk =
        state_.recordingFormats().programRecordingDirectory() == state_.capture().destination.get();
    if (recorder.failedForLackOfSpace() && onTheRecordingDisk)
        state_.preflight().diskFilled();
    const auto stopped = RecordingStops::programmeStopped(recorder);
    // The exchange runs only for a failed stop: the first signal finds false, sets true and goes
    // on to report; a repeated signal finds true and returns.
    if (!stopped || std::exchange(stopNoted_, true))
        return;
    state_.capture().programmeStop.set(stopped);
    PalomirDiagnostics::note(std::string("programme-recording-stopped cause=")
                             + (recorder.failedForLackOfSpace() ? "disk-full" : "writer-failed")
                             + " file=" + recorder.currentFile().value_or(""));
}

void ProgrammeOutputs::startProgramRecording()
{
    // The last look may be a cycle old: the operator may just have made room.
    if (recordsOnAFullDisk()) {
        // The look answers through a callback, so the state may be gone or another take running by
        // then. The weak pointer is tested first because state_ is a plain reference.
        state_.preflight().lookAtTheDiskNow([this, weak = QPointer<AppState>(&state_)] {
            if (weak && !state_.programRecorder().isRecording())
                beginProgramTake();
        });
        return;
    }
    beginProgramTake();
}

bool ProgrammeOutputs::recordsOnAFullDisk() const
{
    // A folder elsewhere is looked at as its file opens.
    return state_.preflight().diskFull()
        && state_.recordingFormats().programRecordingDirectory() == state_.capture().destination.get();
}

void ProgrammeOutputs::beginProgramTake()
{
    // No take, rather than one the disk refuses at its first fragment.
    if (recordsOnAFullDisk()) {
        // Reached when the fresh look still finds the disk full; the direct path has just passed
        // the same test.
        state_.programRecorder().refuse(ProgramRecorder::kDiskFullSentence, true);
        PalomirDiagnostics::note("programme-recording-refused cause=disk-full");
        return;
    }
    // Both calls must come before the start below, which hands the recorder the canvas size and
    // the frame rate they set.
    fitCanvasToStream();
    followProgrammeFrameRate();
    const auto& streaming = state_.streaming();
    const auto canvas = state_.compositor().canvas;
    state_.programRecorder().start(state_.recordingFormats().programRecordingDirectory(), kProgrammeFilePrefix + TakeStamp::now(),
                                   static_cast<PalomirCodec>(streaming.programCodec.get()),
                                   state_.recordingFormats().programVideoBitRate(), {canvas.width, canvas.height},
                                   state_.streamEngine().settings.frameRate, streaming.recordProgramAudio.get());
    state_.programmeFrameLoop().startCanvas();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
}

void ProgrammeOutputs::startNDIOutput()
{
    fitCanvasToStream();
    state_.ndiOutput().start();
    // A failed start leaves the loop and the routing alone, though the canvas has already taken
    // the stream's size.
    if (!state_.ndiOutput().isRunning())
        return;
    state_.programmeFrameLoop().startCanvas();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
}

void ProgrammeOutputs::installSchedulerHooks()
{
    RecordingScheduler& scheduler = state_.recordingScheduler();
    // Once the state is destroyed the pointer reads null: the query then answers false and the
    // other two hooks do nothing.
    const QPointer<AppState> weak(&state_);
    scheduler.isProgrammeRecording = [weak] { return weak && weak->programRecorder().isRecording(); };
    scheduler.startProgrammeRecording = [weak] {
        if (weak)
            weak->programmeOutputs().startProgramRecording();
    };
    scheduler.stopProgrammeRecording = [weak] {
        if (weak)
            weak->programRecorder().stop();
    };
}

void ProgrammeOutputs::followProgrammeFrameRate()
{
    const auto rate = programmeChannelRate(
        state_.compositor().program, [this](int channel) { return state_.isoRecording().recorderChannel(channel); },
        state_.capture().channels.get());
    if (rate)
        state_.streamEngine().settings.frameRate = *rate;
}

std::optional<double> ProgrammeOutputs::programmeChannelRate(const ProgramCompositor::Source& program,
                                                             const RecorderChannelOf& recorderChannel,
                                                             const std::vector<RecorderEngine::ChannelSnapshot>& channels)
{
    // The upper bound keeps the narrowing to int exact: an index of 2147483648 gives no rate
    // instead of another channel's number.
    if (program.kind != ProgramCompositor::Source::Kind::channel || program.index < 0 ||
        program.index > std::numeric_limits<int>::max())
        return std::nullopt;
    const auto id = recorderChannel(static_cast<int>(program.index));
    if (!id)
        return std::nullopt;
    // Matches by id, not by position: if programme index 5 maps to recorder channel 1, the
    // snapshot with id 1 decides, and its rate of 25 gives 25, while 0 gives none.
    const auto found = std::find_if(channels.begin(), channels.end(),
                                    [&](const RecorderEngine::ChannelSnapshot& snapshot) { return snapshot.id == *id; });
    if (found == channels.end() || found->frameRate <= 0)
        return std::nullopt;
    return found->frameRate;
}

void ProgrammeOutputs::fitCanvasToStream()
{
    const auto& settings = state_.streamEngine().settings;
    state_.compositor().canvas = {static_cast<double>(settings.width), static_cast<double>(settings.height)};
}

} // namespace palomir
