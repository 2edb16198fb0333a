#pragma once

#include "Scheduling/ScheduledWork.h"
#include "Support/SerialExecutor.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// The video router that feeds the recording inputs: its address and the outputs wired to the
// capture channels (both kept in the settings), the connection, and routes on request. The client's
// calls return only once its own executor has run them, so they are made from one serial worker, in
// call order, never from the main thread; each state report reaches the routing facet as one queued
// call, dropped once the state is gone.
class RouterConnection {
public:
    static constexpr std::chrono::milliseconds kStartUpConnectDelay {800};

    // Lives as long as the state that owns it; its worker has run every call by the end.
    explicit RouterConnection(AppState& state) : state_(state) {}

    // Start-up: restores the four router settings (writing the address and outputs back), and when
    // an address is stored connects 0.8 s later.
    void loadRouterSettings();

    // Publish, then store under the setting's key.
    void setRouterAddress(std::string address);
    void setRouterRecordOutputs(std::vector<int> outputs);
    void setRouterScanChannel(int channel);
    void setRouterScanSettle(double seconds);

    // Connects to the address without the spaces and tabs around it; a blank address ends the
    // thumbnail scan and disconnects.
    void connectRouter();
    // `done` follows on the main thread once the client has disconnected.
    void disconnectRouter(std::function<void()> done = {});
    // Sends nothing while the router is not connected; `done` follows on the main thread once the
    // client has sent it (or not).
    void route(int output, int toInput, std::function<void()> done = {});

    // The router output wired to each capture channel, entry k for channel k: the chosen outputs in
    // ascending order, else the outputs labelled as recorder feeds; at most one per channel.
    std::vector<int> recordDestinations() const;

private:
    // Runs `work` on the worker after every earlier call, then `done` on the main thread.
    void call(std::function<void()> work, std::function<void()> done);

    AppState& state_;
    ScheduledWork startUpConnect_;
    SerialExecutor calls_ {"router calls"};
};

} // namespace palomir
