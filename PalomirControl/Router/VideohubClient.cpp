/*
 * Keeps a router connection going and mirrors what the router reports into one state, published to
 * the handler on changes. The public calls run on the executor and wait for it, and received bytes
 * pass through the block reader into the state. A failed or ended connection leads to
 * scheduleReconnect, whose thread only waits and then posts the new attempt back to the executor.
 * The session number ties such an attempt to the connect call it belongs to.
 */
#include "Router/VideohubClient.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>

namespace palomir {

namespace {

constexpr const char* kRouteLostMessage = "Router connection was lost while changing the route.";
constexpr const char* kOverflowMessage = "Router sent a status block too large to read; reconnecting.";

} // namespace

std::shared_ptr<VideohubClient> VideohubClient::create(std::uint16_t port)
{
    // The constructor is private, which rules out make_shared. A shared owner is needed because
    // open calls weak_from_this.
    return std::shared_ptr<VideohubClient>(new VideohubClient(port));
}

VideohubClient::VideohubClient(std::uint16_t port) : port_(port) {}

VideohubClient::~VideohubClient()
{
    onExecutor([this] {
        ++session_;
        cancelReconnect();
        connection_.close(); // stops and joins the connection's threads
        onState_ = nullptr;
    });
    executor_.stop();
}

VideohubState VideohubClient::currentState()
{
    // Called from the state handler, this runs in place; waiting there for a submitted task would
    // block the executor on itself.
    return onExecutor([this] { return state_; });
}

void VideohubClient::connect(const std::string& host, StateHandler onState)
{
    onExecutor([this, host, onState = std::move(onState)]() mutable {
        // Runs before the new handler is stored, so the cleared state goes to the previous
        // handler.
        doDisconnect();
        host_ = host;
        onState_ = std::move(onState);
        open();
    });
}

void VideohubClient::disconnect()
{
    onExecutor([this] { doDisconnect(); });
}

void VideohubClient::route(std::int64_t output, std::int64_t toInput)
{
    onExecutor([this, output, toInput] {
        if (output < 0 || toInput < 0 || !connection_.isOpen() || !state_.connected)
            return;
        // Routing output 3 to input 7 sends "3 7" under the header. The routing map is not touched
        // here; it changes when the router's own routing block arrives.
        std::string block = "VIDEO OUTPUT ROUTING:\n" + std::to_string(output) + " " + std::to_string(toInput) + "\n\n";
        if (!connection_.send(block)) {
            state_.error = kRouteLostMessage;
            publish();
        }
    });
}

void VideohubClient::doDisconnect()
{
    // Cancelling cannot recall a task the wait has already posted; the new number makes that task
    // return before it opens anything.
    ++session_;
    cancelReconnect();
    connection_.close();
    reader_.clear();
    state_ = VideohubState();
    publish();
}

void VideohubClient::open()
{
    if (host_.empty())
        return;
    const double timeoutSeconds = std::chrono::duration<double>(kConnectTimeout).count();
    connection_.connectInBackground(
        host_, port_, timeoutSeconds,
        {weak_from_this(), [this](const std::vector<std::uint8_t>& bytes) { ingest(bytes); }, [this] { overflowed(); },
         [this](const std::optional<std::string>&) { socketEnded(); }},
        [this](const std::optional<PalomirSocketError>& failure) { socketOpened(failure); });
}

void VideohubClient::scheduleReconnect(std::uint64_t session)
{
    if (reconnectPending_)
        return;
    reconnectPending_ = true;
    if (reconnect_.joinable())
        reconnect_.join();
    reconnect_ = std::jthread([this, session](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        // The predicate stays false, so a spurious wake-up does not cut the delay short. The mutex
        // guards no data and is there because the wait requires one.
        wake.wait_for(guard, stop, kReconnectDelay, [] { return false; });
        if (stop.stop_requested())
            return;
        // Posts without waiting: cancelReconnect joins this thread from the executor, so waiting
        // for the executor here could deadlock.
        executor_.post([this, session] {
            reconnectPending_ = false;
            if (session_ != session)
                return;
            // Half a block left from the old connection must not be joined to the first bytes of
            // the new one.
            reader_.clear();
            open();
        });
    });
}

void VideohubClient::cancelReconnect()
{
    reconnectPending_ = false;
    if (reconnect_.joinable()) {
        // Ends the wait at once, so the join does not hold the executor for the rest of the delay.
        reconnect_.request_stop();
        reconnect_.join();
    }
}

void VideohubClient::publish()
{
    if (onState_)
        onState_(state_);
}

void VideohubClient::socketOpened(const std::optional<PalomirSocketError>& failure)
{
    if (failure) {
        state_.connected = false;
        state_.error = "Could not connect to router " + host_ + ".";
        publish();
        return scheduleReconnect(session_);
    }
    state_.connected = true;
    state_.error.reset();
    publish();
}

void VideohubClient::socketEnded()
{
    // The error is left as it is, so an overflow message stays visible until a connection succeeds
    // or the state is reset.
    connection_.close();
    state_.connected = false;
    publish();
    scheduleReconnect(session_);
}

void VideohubClient::ingest(const std::vector<std::uint8_t>& bytes)
{
    if (!reader_.ingest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), state_))
        overflowed();
    else
        publish();
}

void VideohubClient::overflowed()
{
    // The connection's end follows, and with it the usual reconnect.
    state_.error = kOverflowMessage;
    connection_.hangUp();
    publish();
}

} // namespace palomir
