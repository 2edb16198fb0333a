/*
 * Words the notices for a recording that ended by itself or did not start. The two programme
 * methods read the same recorder error and differ by stoppedByFailure(), so at most one answers
 * for a given state. notices() takes the programme's text from the capture facet and works the ISO
 * text out afresh at each call.
 */
#include "Core/RecordingStops.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramRecorder.h"

#include <cctype>

namespace palomir {

namespace {

// The recorder's failure as the clause after a colon: the disk when it is that, else its sentence
// without its capital and full stop.
std::string recordingStopsCause(const ProgramRecorder& recorder)
{
    if (recorder.failedForLackOfSpace())
        return RecordingStops::kDiskFullCause;
    // "Encoder failed." becomes "encoder failed"; a missing error gives an empty cause.
    std::string cause = recorder.error().value_or("");
    while (!cause.empty() && cause.back() == '.')
        cause.pop_back();
    // The cast matters: std::tolower is undefined for a negative char.
    if (!cause.empty())
        cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
    return cause;
}

} // namespace

std::optional<std::string> RecordingStops::programmeStopped(const ProgramRecorder& recorder)
{
    if (recorder.isRecording() || !recorder.error() || !recorder.stoppedByFailure())
        return std::nullopt;
    return "Programme recording stopped: " + recordingStopsCause(recorder);
}

std::optional<std::string> RecordingStops::programmeRefused(const ProgramRecorder& recorder)
{
    if (recorder.isRecording() || !recorder.error() || recorder.stoppedByFailure())
        return std::nullopt;
    return "Could not record the programme: " + recordingStopsCause(recorder);
}

std::vector<std::string> RecordingStops::notices(AppState& state)
{
    std::vector<std::string> notices;
    if (const auto& programme = state.capture().programmeStop.get())
        notices.push_back(*programme);
    if (state.isoRecording().isRecording() && state.preflight().diskFull())
        notices.push_back(std::string("Recording stopped: ") + kDiskFullCause);
    return notices;
}

} // namespace palomir
