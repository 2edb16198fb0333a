/*
 * Steps one router output through a list of inputs and keeps a still of each. populateThumbnails()
 * fills run_, and from there beginInput(), pollRoute(), routed(), pollFrames(), framesWaited() and
 * capture() hand over to one another, with capture() or miss() leading to nextInput() until
 * finish(). The steps share run_ and dereference it untested, so it must be set before the first
 * one and reset only as the last act of a scan. Once a scan has ended, putBack_ alone remembers
 * the restoring route, until followRouting() sees it settled or a later scan or a quit takes it
 * over.
 */
#include "Core/RouterThumbnailScan.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcePlan.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RouterConnection.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Engines/FlatPixelBuffer.h"
#include "Support/Trace.h"

#include <algorithm>
#include <utility>

namespace palomir {

namespace {

constexpr const char* kTraceTag = "SCAN input=";

std::chrono::nanoseconds settleTime(double seconds)
{
    // Also NaN: only a number above zero waits.
    if (!(seconds > 0))
        return {};
    // The limit is applied before the conversion, because a huge double does not fit a nanosecond
    // count: 0.25 gives 250,000,000 ns, while 7200 is cut to 3600 seconds.
    const double longest = std::chrono::duration<double>(RouterThumbnailScan::kLongestSettle).count();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::min(seconds, longest)));
}

} // namespace

// The default reader captures the state, not this object, and setPreviewRead() can replace it.
RouterThumbnailScan::RouterThumbnailScan(AppState& state)
    : state_(state)
    , previewRead_([&state](ChannelID channel) { return adoptFlatPixelBuffer(state.recorder().previewFrame(channel).release()); })
{
}

RouterThumbnailScan::~RouterThumbnailScan() = default;

std::optional<std::string> RouterThumbnailScan::scanBlockedReason() const
{
    // The first test that fails gives the sentence, so a setup with several problems shows them
    // one at a time.
    const auto& capture = state_.capture();
    if (ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), capture.channelCount.get()).empty())
        return "No channel is fed by a DeckLink input. Assign one on the Recording page.";
    if (capture.channels.get().empty())
        return "No capture channels are open yet.";
    if (state_.isoRecording().isRecording())
        return "A take is running. The scan borrows a recorder, so it will not start during one.";
    // The sentence counts channels from one, so channel 0 reads as 1. Widening to 64 bits before
    // the addition keeps the largest int from overflowing.
    const int channel = state_.routing().routerScanChannel.get();
    // A negative channel (a damaged setting) has no output either.
    if (channel < 0 || std::size_t(channel) >= state_.routerConnection().recordDestinations().size())
        return "Recording channel " + std::to_string(std::int64_t(channel) + 1) +
               " has no router output mapped to it. Set the wiring in Settings.";
    return std::nullopt;
}

void RouterThumbnailScan::populateThumbnails(std::optional<std::vector<int>> inputs, std::optional<double> settleSeconds)
{
    // A refused start is silent; scanBlockedReason() is where the operator's explanation comes
    // from.
    if (run_)
        return;
    const RouterFacet& routing = state_.routing();
    const int channel = routing.routerScanChannel.get();
    const std::vector<int> destinations = state_.routerConnection().recordDestinations();
    if (channel < 0 || std::size_t(channel) >= destinations.size() || state_.isoRecording().isRecording())
        return;
    const auto recorder = state_.isoRecording().recorderChannel(channel);
    if (!recorder)
        return;
    // Without a list, input numbers are the positions in the router's own list: 40 inputs give 0
    // to 39.
    if (!inputs) {
        inputs.emplace(routing.routerState.get().inputs.size());
        for (std::size_t input = 0; input < inputs->size(); ++input)
            (*inputs)[input] = int(input);
    }
    // An empty list must stop here, because beginInput() reads the input at position 0 without a
    // bounds check.
    if (inputs->empty())
        return;

    // Output, host, recorder and settle time are copied into the run, so a setting changed halfway
    // takes effect with the next scan and all stills of this one share one host in their keys.
    auto run = std::make_unique<Run>();
    run->output = destinations[std::size_t(channel)];
    run->host = routing.routerAddress.get();
    run->recorder = *recorder;
    run->inputs = std::move(*inputs);
    run->settle = settleTime(settleSeconds.value_or(routing.routerScanSettle.get()));
    // Must be read before beginInput() sends the first route, or the scan's own input would be
    // taken for the one to restore.
    run->restore = routeToRestore(run->output);
    run_ = std::move(run);
    beginInput();
}

// The input the output carries now, unless a put-back to it is still on its way: then that one.
std::optional<RouterThumbnailScan::Route> RouterThumbnailScan::routeToRestore(int output)
{
    // Taken out whichever output it names, since the new scan replaces it. Say output 3 carried
    // input 7 and a scan was cancelled on input 12: reports may still show 12, yet a scan started
    // now has to restore 7.
    std::optional<PutBack> pending = std::exchange(putBack_, std::nullopt);
    if (pending && pending->route.output == output)
        return pending->route;
    const auto& current = state_.routing().routerState.get().routing;
    const auto carried = current.find(output);
    if (carried == current.end())
        return std::nullopt;
    return Route {output, int(carried->second)};
}

void RouterThumbnailScan::cancelThumbnailScan()
{
    // end() dereferences run_, so a cancel with no scan running does nothing and leaves a pending
    // put-back as it is.
    if (run_)
        end();
}

void RouterThumbnailScan::restoreScanRouting(std::function<void()> done)
{
    // At most one of run_ and putBack_ is set between calls: a starting scan empties putBack_, and
    // end() fills it just before dropping the run. A put-back already sent is sent once more here,
    // because no report has shown it landing.
    std::optional<Route> restore;
    if (run_)
        restore = std::exchange(run_->restore, std::nullopt);
    else if (putBack_)
        restore = putBack_->route;
    // Both are cleared before the route is sent, so no pending scan step can switch the output
    // again behind it.
    putBack_.reset();
    run_.reset();
    state_.routing().thumbnailScan.set(std::nullopt);
    if (!restore) {
        // Runs inside this call, so the caller must be ready for it before restoreScanRouting()
        // returns; `done` must hold a function.
        done();
        return;
    }
    state_.routerConnection().route(restore->output, restore->input, [this, done = std::move(done)] {
        state_.scheduler().after(kPutBackGrace, &state_, done);
    });
}

void RouterThumbnailScan::followRouting()
{
    if (!putBack_)
        return;
    // A report that does not mention the output settles nothing, and the put-back stays pending.
    const auto& current = state_.routing().routerState.get().routing;
    const auto carried = current.find(putBack_->route.output);
    if (carried == current.end())
        return;
    // With a put-back to input 7 after borrowing 12 and 13, a report of 12 or 13 is only the
    // scan's own late echo and keeps it pending; 7 means it landed, and 20 means someone else has
    // routed the output.
    if (carried->second == putBack_->route.input || !putBack_->borrowed.count(int(carried->second)))
        putBack_.reset();
}

// Works byte by byte and keeps the host's length: host "a..b/c" with input 4 gives
// "router-a.-b-c-4.jpg", and three dots in a row become ".-.".
std::string RouterThumbnailScan::thumbnailKey(const std::string& host, int input)
{
    std::string safe;
    for (const char c : host) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == ':' || c == '-';
        // The second dot of a pair is made "-", so no ".." survives.
        const bool doubledDot = c == '.' && !safe.empty() && safe.back() == '.';
        safe.push_back(kept && !doubledDot ? c : '-');
    }
    return "router-" + safe + "-" + std::to_string(input) + ".jpg";
}

void RouterThumbnailScan::publishProgress()
{
    // Needs a position inside the list, so it has to run before nextInput() moves on, possibly
    // past the last input. Every miss counts as no signal here, an unconfirmed route included.
    const Run& run = *run_;
    const int input = currentInput();
    state_.routing().thumbnailScan.set(RouterFacet::ThumbnailScan {input, run.done, int(run.inputs.size()),
                                                                   state_.routing().routerState.get().inputLabel(input),
                                                                   run.captured, int(run.misses.size())});
}

// Asks for the route without waiting for it, then watches the router's reports for it.
void RouterThumbnailScan::beginInput()
{
    publishProgress();
    Run& run = *run_;
    const int input = currentInput();
    // The count is taken before the switch is asked for. From a baseline of 100, pollFrames() is
    // satisfied at 105 and capture() needs at least 106.
    run.baseline = framesReceived();
    // Noted before the route is sent, so that followRouting() can later tell this input from one
    // chosen by somebody else.
    run.borrowed.insert(input);
    state_.routerConnection().route(run.output, input);
    run.deadline = state_.scheduler().now() + kRouteWait;
    pollRoute();
}

void RouterThumbnailScan::pollRoute()
{
    const VideohubState& router = state_.routing().routerState.get();
    const auto carried = router.routing.find(run_->output);
    const bool confirmed = carried != router.routing.end() && carried->second == currentInput();
    // At the deadline the latest report decides, whatever the connection state. Before it, a lost
    // connection is tested ahead of the confirmation and misses at once, because the routing table
    // may then be out of date.
    if (state_.scheduler().now() >= run_->deadline) {
        confirmed ? routed() : miss(false);
        return;
    }
    if (!router.connected)
        miss(false);
    else if (confirmed)
        routed();
    else
        wakeAfter(kRoutePoll, &RouterThumbnailScan::pollRoute);
}

void RouterThumbnailScan::routed()
{
    // The one deadline field now serves the frame wait; the start time is also what the trace line
    // measures from.
    run_->framesWaitBegan = state_.scheduler().now();
    run_->deadline = run_->framesWaitBegan + kFramesWait;
    pollFrames();
}

void RouterThumbnailScan::pollFrames()
{
    // Frames are counted before the clock is looked at, so a poll that runs late still succeeds if
    // enough have arrived.
    const bool fresh = framesReceived() >= run_->baseline + kFreshFrames;
    if (fresh || state_.scheduler().now() >= run_->deadline)
        framesWaited(fresh);
    else
        wakeAfter(kFramesPoll, &RouterThumbnailScan::pollFrames);
}

void RouterThumbnailScan::framesWaited(bool fresh)
{
    const int input = currentInput();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(state_.scheduler().now() - run_->framesWaitBegan);
    Trace::line(kTraceTag, std::to_string(input) + " locked=" + (fresh ? "true" : "false") +
                               " ms=" + std::to_string(waited.count()) +
                               " label=" + state_.routing().routerState.get().inputLabel(input));
    // The settle wait starts only after fresh frames were seen; even a zero settle goes through
    // the scheduler.
    if (fresh)
        wakeAfter(run_->settle, &RouterThumbnailScan::capture);
    else
        miss(true);
}

// A still only when the picture is still moving and the preview has one to give; otherwise the old
// still goes, so the page never shows a picture the scan did not just take.
void RouterThumbnailScan::capture()
{
    // The count is tested again because the signal may have stopped while settling: from a
    // baseline of 100, a count stuck at 105 gives no still.
    Run& run = *run_;
    const int input = currentInput();
    const PixelBufferRef frame =
        framesReceived() > run.baseline + kFreshFrames ? previewRead_(run.recorder) : PixelBufferRef();
    if (!frame) {
        miss(true);
        return;
    }
    PresetThumbnails::store(frame.get(), thumbnailKey(run.host, input));
    ++run.captured;
    ++run.done;
    publishProgress();
    // Must come last: on the final input it destroys the run that `run` refers to.
    nextInput();
}

// The input gave no still: its old one goes. `showNow` false (an unconfirmed route) leaves the
// count to the next input's progress.
void RouterThumbnailScan::miss(bool showNow)
{
    Run& run = *run_;
    const int input = currentInput();
    PresetThumbnails::forget(thumbnailKey(run.host, input));
    run.misses.push_back(input);
    ++run.done;
    if (showNow)
        publishProgress();
    nextInput();
}

void RouterThumbnailScan::nextInput()
{
    ++run_->position;
    // The next input starts from the scheduler rather than by a direct call. While the router is
    // disconnected each input misses within its own beginInput(), and direct calls would nest
    // deeper with every input.
    if (run_->position == run_->inputs.size())
        finish();
    else
        wakeAfter(std::chrono::nanoseconds::zero(), &RouterThumbnailScan::beginInput);
}

void RouterThumbnailScan::finish()
{
    // The results are published before end(), which destroys the run that they and summary() are
    // read from.
    state_.routing().lastScanMisses.set(run_->misses);
    state_.routing().lastScanSummary.set(summary());
    end();
}

// Every end, cancelled or complete: the route goes back, and the put-back is watched until it lands.
void RouterThumbnailScan::end()
{
    if (const auto restore = run_->restore) {
        state_.routerConnection().route(restore->output, restore->input);
        // The route and the borrowed inputs are copied out here because the reset below drops the
        // run, and its pending step with it.
        putBack_ = PutBack {*restore, run_->borrowed};
    }
    run_.reset();
    state_.routing().thumbnailScan.set(std::nullopt);
}

std::string RouterThumbnailScan::summary() const
{
    const Run& run = *run_;
    const std::string captured = "Captured " + std::to_string(run.captured) + " of " + std::to_string(run.inputs.size());
    if (run.misses.empty())
        return captured + " inputs.";
    const VideohubState& router = state_.routing().routerState.get();
    std::string named;
    for (std::size_t i = 0; i < std::min(run.misses.size(), kNamedMisses); ++i)
        named += (i == 0 ? "" : ", ") + router.inputLabel(run.misses[i]);
    // With 40 inputs and 9 misses, six are named and the text ends in "and 3 more."; with six or
    // fewer, all are named and it ends in a full stop.
    const std::size_t more = run.misses.size() - std::min(run.misses.size(), kNamedMisses);
    return captured + ". " + std::to_string(run.misses.size()) + " gave nothing: " + named +
           (more == 0 ? "." : " and " + std::to_string(more) + " more.");
}

std::uint64_t RouterThumbnailScan::framesReceived() const
{
    return state_.recorder().framesReceived(run_->recorder);
}

void RouterThumbnailScan::wakeAfter(std::chrono::nanoseconds delay, void (RouterThumbnailScan::*step)())
{
    // The callback holds a bare `this`, which works because the handle lives in the run and the
    // run belongs to this object.
    run_->wake = state_.scheduler().after(delay, [this, step] { (this->*step)(); });
}

} // namespace palomir
