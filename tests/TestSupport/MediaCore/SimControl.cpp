/*
 * Requests are JSON objects with an "op", which command() turns into text and hands to the
 * simulator's C function. reset(), addDevice() and set() check the answer with EXPECT macros, so a
 * refusal marks the test as failed but lets it run on.
 */
#include "SimControl.h"

#include "DeckLink/DeckLinkLibrary.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>


namespace palomir::test {

int SimControl::command(const nlohmann::json& command)
{
    using Command = int (*)(const char*);
    // Found by name at run time, so a library without the simulator fails the test here instead of
    // at link time.
    auto run = reinterpret_cast<Command>(DeckLinkLibrary::shared().symbol("palomirsim_command"));
    if (!run) {
        ADD_FAILURE() << "the simulator is not loaded";
        return -1;
    }
    return run(command.dump().c_str());
}

void SimControl::reset()
{
    EXPECT_EQ(command({{"op", "reset"}}), 0);
}

int SimControl::addDevice(const nlohmann::json& settings)
{
    nlohmann::json request = settings;
    request["op"] = "addDevice";
    int index = command(request);
    EXPECT_GE(index, 0);
    return index;
}

void SimControl::addCardInputs(int count, const nlohmann::json& settings)
{
    for (int index = 0; index < count; ++index) {
        nlohmann::json input = settings;
        // Applied after `settings`, so these three keys win over the caller's. The shared
        // topologicalID groups the inputs; index 0 is shown as "Sim In 1".
        input.update({{"topologicalID", 1}, {"subDeviceIndex", index}, {"displayName", "Sim In " + std::to_string(index + 1)}});
        addDevice(input);
    }
}

void SimControl::set(int index, const nlohmann::json& settings)
{
    nlohmann::json request = settings;
    request["op"] = "set";
    request["index"] = index;
    EXPECT_EQ(command(request), 0);
}

std::int64_t SimControl::frameAt(int index, std::int64_t time)
{
    return command({{"op", "frameAt"}, {"index", index}, {"time", time}});
}

std::int64_t SimControl::referenceNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SimControl::waitFor(const std::function<bool()>& done)
{
    return test::waitFor(done, kWaitLimit);
}

} // namespace palomir::test
