#include "Core/ProgrammeOutputs.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Support/TakeStamp.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace palomir {

namespace {

constexpr const char* kProgrammeFilePrefix = "Programme ";
constexpr double kBitsPerMegabit = 1'000'000;

bool codecUsesBitRate(RecordingCodec codec)
{
    return codec == RecordingCodec::h264 || codec == RecordingCodec::hevc;
}

} // namespace

ProgrammeOutputs::ProgrammeOutputs(AppState& state) : state_(state)
{
    auto& streaming = state.streaming();
    auto note = [&streaming] { streaming.noteChange(); };
    QObject::connect(&state.programRecorder(), &ProgramRecorder::changed, &streaming, note);
    QObject::connect(&state.ndiOutput(), &NDIOutputEngine::changed, &streaming, note);
}

void ProgrammeOutputs::startProgramRecording()
{
    fitCanvasToStream();
    followProgrammeFrameRate();
    const auto& streaming = state_.streaming();
    const auto canvas = state_.compositor().canvas;
    state_.programRecorder().start(programRecordingDirectory(), kProgrammeFilePrefix + TakeStamp::now(),
                                   static_cast<PalomirCodec>(streaming.programCodec.get()),
                                   programRecordingBitRate(), {canvas.width, canvas.height},
                                   state_.streamEngine().settings.frameRate, streaming.recordProgramAudio.get());
    state_.programmeFrameLoop().startCanvas();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
}

void ProgrammeOutputs::startNDIOutput()
{
    fitCanvasToStream();
    state_.ndiOutput().start();
    if (!state_.ndiOutput().isRunning())
        return;
    state_.programmeFrameLoop().startCanvas();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
}

void ProgrammeOutputs::installSchedulerHooks()
{
    RecordingScheduler& scheduler = state_.recordingScheduler();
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
    const auto program = state_.compositor().program;
    if (program.kind != ProgramCompositor::Source::Kind::channel || program.index < 0 ||
        program.index > std::numeric_limits<int>::max())
        return;
    const auto recorderChannel = state_.isoRecording().recorderChannel(static_cast<int>(program.index));
    if (!recorderChannel)
        return;
    for (const auto& snapshot : state_.capture().channels.get()) {
        if (snapshot.id != *recorderChannel)
            continue;
        if (snapshot.frameRate > 0)
            state_.streamEngine().settings.frameRate = snapshot.frameRate;
        return;
    }
}

void ProgrammeOutputs::fitCanvasToStream()
{
    const auto& settings = state_.streamEngine().settings;
    state_.compositor().canvas = {static_cast<double>(settings.width), static_cast<double>(settings.height)};
}

// An override that is not a finite number of bit/s within range has no rate of its own: the
// quality's rate for the stream's size and frame rate serves instead.
std::int64_t ProgrammeOutputs::programRecordingBitRate() const
{
    const auto& streaming = state_.streaming();
    if (!codecUsesBitRate(streaming.programCodec.get()))
        return 0;
    if (const auto& mbps = streaming.programBitRateOverrideMbps.get()) {
        const double bits = *mbps * kBitsPerMegabit;
        if (std::isfinite(bits) && bits > 0 && bits < static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(bits);
    }
    const auto& settings = state_.streamEngine().settings;
    return streaming.programQuality.get().bitRate(settings.width, settings.height, settings.frameRate);
}

std::filesystem::path ProgrammeOutputs::programRecordingDirectory() const
{
    return state_.streaming().programDestination.get().value_or(state_.capture().destination.get());
}

} // namespace palomir
