/*
 * Keeps the router's settings and carries calls to the Videohub client and its reports back.
 * Connect, disconnect and route are posted to calls_; reports and completion callbacks return to
 * the main thread, guarded by a QPointer to the state. A report is published as routerState before
 * the thumbnail scan is told to follow it.
 */
#include "Core/RouterConnection.h"

#include "Core/AppState.h"
#include "Core/RouterThumbnailScan.h"
#include "Router/VideohubClient.h"
#include "Scheduling/BackgroundWork.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace palomir {

namespace {

constexpr const char* kAddressKey = "routerAddress";
constexpr const char* kRecordOutputsKey = "routerRecordOutputs";
constexpr const char* kScanChannelKey = "routerScanChannel";
constexpr const char* kScanSettleKey = "routerScanSettle";

// Out-of-range settings are held at the limits instead of wrapping: 3'000'000'000 becomes
// 2'147'483'647.
int toInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string trimmedHost(const std::string& address)
{
    const auto first = address.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For " hub\t" the first kept position is 1 and the last 3, so the length is 3 − 1 + 1 = 3.
    return address.substr(first, address.find_last_not_of(" \t") - first + 1);
}

} // namespace

void RouterConnection::loadRouterSettings()
{
    SettingsReader& settings = state_.settings().reader;
    // Loading goes through the setters, so each of these values is stored again; a missing address
    // becomes an empty one.
    setRouterAddress(settings.string(kAddressKey).value_or(""));
    std::vector<int> outputs;
    for (const std::int64_t output : settings.integerList(kRecordOutputsKey).value_or(std::vector<std::int64_t> {}))
        outputs.push_back(toInt(output));
    setRouterRecordOutputs(std::move(outputs));
    setRouterScanChannel(toInt(settings.integer(kScanChannelKey)));
    if (const auto settle = settings.numberIfPresent(kScanSettleKey))
        setRouterScanSettle(*settle);
    // A stored address of only blanks still gets the call, which then disconnects.
    if (!state_.routing().routerAddress.get().empty())
        startUpConnect_ = state_.scheduler().after(kStartUpConnectDelay, [this] { connectRouter(); });
}

void RouterConnection::setRouterAddress(std::string address)
{
    state_.routing().routerAddress.set(std::move(address));
    // Read back from the facet because the argument has been moved from.
    state_.settings().reader.setString(kAddressKey, state_.routing().routerAddress.get());
}

void RouterConnection::setRouterRecordOutputs(std::vector<int> outputs)
{
    state_.routing().routerRecordOutputs.set(std::move(outputs));
    const auto& stored = state_.routing().routerRecordOutputs.get();
    state_.settings().reader.setIntegerList(kRecordOutputsKey, std::vector<std::int64_t>(stored.begin(), stored.end()));
}

void RouterConnection::setRouterScanChannel(int channel)
{
    state_.routing().routerScanChannel.set(channel);
    state_.settings().reader.setInteger(kScanChannelKey, channel);
}

void RouterConnection::setRouterScanSettle(double seconds)
{
    state_.routing().routerScanSettle.set(seconds);
    state_.settings().reader.setNumber(kScanSettleKey, seconds);
}

void RouterConnection::connectRouter()
{
    const std::string host = trimmedHost(state_.routing().routerAddress.get());
    // A blank address means no router: the thumbnail scan is cancelled before the disconnect is
    // posted.
    if (host.empty()) {
        state_.routerThumbnailScan().cancelThumbnailScan();
        disconnectRouter();
        return;
    }
    // The client calls back on its own executor: each report is copied to the main thread.
    auto report = [guard = QPointer<AppState>(&state_)](const VideohubState& reported) {
        BackgroundWork::postToMainThread(guard, [guard, reported] {
            guard->routing().routerState.set(reported);
            guard->routerThumbnailScan().followRouting();
        });
    };
    VideohubClient& router = state_.router();
    calls_.post([&router, host, report] { router.connect(host, report); });
}

void RouterConnection::disconnectRouter(std::function<void()> done)
{
    VideohubClient& router = state_.router();
    call([&router] { router.disconnect(); }, std::move(done));
}

void RouterConnection::route(int output, int toInput, std::function<void()> done)
{
    VideohubClient& router = state_.router();
    call([&router, output, toInput] { router.route(output, toInput); }, std::move(done));
}

void RouterConnection::call(std::function<void()> work, std::function<void()> done)
{
    // `done` is posted only after the client's call has returned; an empty one posts nothing.
    calls_.post([work = std::move(work), guard = QPointer<AppState>(&state_), done = std::move(done)] {
        work();
        if (done)
            BackgroundWork::postToMainThread(guard, done);
    });
}

std::vector<int> RouterConnection::recordDestinations() const
{
    std::vector<int> outputs = state_.routing().routerRecordOutputs.get();
    // With no outputs chosen, the router's likely ones are used in the order it gives them; chosen
    // ones are sorted.
    if (outputs.empty()) {
        for (const std::int64_t output : state_.routing().routerState.get().likelyRecordOutputs())
            outputs.push_back(toInt(output));
    } else {
        std::sort(outputs.begin(), outputs.end());
    }
    // A negative count is raised to 0 first, since the cast would make it huge and nothing would
    // be cut. Chosen outputs 7, 2, 5 with 2 channels give 2, 5.
    const auto channels = static_cast<std::size_t>(std::max(0, state_.capture().channelCount.get()));
    if (outputs.size() > channels)
        outputs.resize(channels);
    return outputs;
}

} // namespace palomir
