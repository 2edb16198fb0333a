// The NDI output asked for on a computer without the NDI runtime: this executable has no ../lib.
#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "TestSupport/App/TestAppEnvironment.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

// The engine's own sentence is shown and the frame loop is left as it was, stopped or running.
TEST(NDIOutputWithoutRuntimeTest, TheEnginesSentenceShowsAndTheLoopIsLeftAsItWas)
{
    test::TestAppEnvironment environment;
    AppState& state = environment.state();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "loop running" : "loop stopped");
        if (running)
            state.programmeFrameLoop().startCanvas();
        state.programmeOutputs().startNDIOutput();
        EXPECT_FALSE(state.ndiOutput().isRunning());
        EXPECT_EQ(state.ndiOutput().error(), std::string(NDIOutputEngine::kNotInstalledSentence));
        EXPECT_EQ(state.programmeFrameLoop().isRunning(), running);
    }
    state.programmeFrameLoop().cancel();
}

} // namespace
} // namespace palomir
