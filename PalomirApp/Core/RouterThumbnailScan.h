#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Scheduling/ScheduledWork.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// The router input thumbnail scan. The router output that feeds one recording channel is switched
// through the router's inputs; for each, once the router reports the route and fresh frames reach
// the channel, a still of the channel's preview is kept under the input's thumbnail key; at the end
// the output goes back to the input it carried before. It runs on the main thread, one step per
// scheduler single-shot, and learns that a route took effect only from the router's reports. A
// cancelled scan ends at once, its pending steps withdrawn, and puts the route back then; a scan
// started before that put-back shows in the router's reports takes it over as its own. Owned by
// the state; main thread only.
class RouterThumbnailScan {
public:
    using ChannelID = RecorderEngine::ChannelID;
    // The picture a still is made of: the recorder channel's current preview, none when it has none.
    using PreviewRead = std::function<PixelBufferRef(ChannelID)>;

    static constexpr std::chrono::milliseconds kRouteWait {1500};
    static constexpr std::chrono::milliseconds kRoutePoll {30};
    static constexpr std::chrono::milliseconds kFramesWait {2500};
    static constexpr std::chrono::milliseconds kFramesPoll {40};
    // Left to the router to apply the put-back before anything closes the connection.
    static constexpr std::chrono::milliseconds kPutBackGrace {400};
    // New frames that show the switched input has reached the recorder; the still needs one more.
    static constexpr std::uint64_t kFreshFrames = 5;
    // Misses the summary names; the rest are counted.
    static constexpr std::size_t kNamedMisses = 6;
    // A settle time beyond this (only from a damaged setting) waits this long.
    static constexpr std::chrono::hours kLongestSettle {1};

    explicit RouterThumbnailScan(AppState& state);
    ~RouterThumbnailScan();
    RouterThumbnailScan(const RouterThumbnailScan&) = delete;
    RouterThumbnailScan& operator=(const RouterThumbnailScan&) = delete;

    // Why a scan cannot start, or none.
    std::optional<std::string> scanBlockedReason() const;
    // Scans the given router inputs in their order (every input the router lists when none), waiting
    // `settleSeconds` (the stored settle time when none) before each still. Does nothing while a
    // scan runs, without a mapped output, during a take, when the channel is not in the capture-card
    // group, or for no inputs.
    void populateThumbnails(std::optional<std::vector<int>> inputs = std::nullopt,
                            std::optional<double> settleSeconds = std::nullopt);
    // Ends the running scan without a summary and puts its route back.
    void cancelThumbnailScan();
    // For quitting: ends the running scan and sends its put-back (or a put-back not yet seen to
    // land); `done` follows once the router client has sent it and kPutBackGrace has passed, at once
    // when there is nothing to put back.
    void restoreScanRouting(std::function<void()> done);
    // After each router report: a put-back that has landed, or an output someone else has routed
    // since, is pending no more.
    void followRouting();

    // "router-<host>-<input>.jpg", every character of the host outside [A-Za-z0-9._:-] made "-" and
    // no ".." kept, so the key is one file name in the thumbnail folder whatever the operator typed.
    static std::string thumbnailKey(const std::string& host, int input);

    void setPreviewRead(PreviewRead read) { previewRead_ = std::move(read); }

private:
    struct Route {
        int output = 0;
        int input = 0;
    };
    // A sent put-back, until the router reports the output on it or on an input the scan never
    // asked for.
    struct PutBack {
        Route route;
        std::set<int> borrowed;
    };
    struct Run {
        int output = 0;
        std::string host;
        ChannelID recorder = 0;
        std::vector<int> inputs;
        std::chrono::nanoseconds settle {};
        std::optional<Route> restore;
        std::size_t position = 0;
        int done = 0;
        int captured = 0;
        std::vector<int> misses;
        std::set<int> borrowed;
        std::uint64_t baseline = 0;
        MainThreadScheduler::Instant deadline {};
        MainThreadScheduler::Instant framesWaitBegan {};
        // The one pending step; dropped with the run.
        ScheduledWork wake;
    };

    std::optional<Route> routeToRestore(int output);
    int currentInput() const { return run_->inputs[run_->position]; }
    void publishProgress();
    void beginInput();
    void pollRoute();
    void routed();
    void pollFrames();
    void framesWaited(bool fresh);
    void capture();
    void miss(bool showNow);
    void nextInput();
    void finish();
    void end();
    std::string summary() const;
    std::uint64_t framesReceived() const;
    void wakeAfter(std::chrono::nanoseconds delay, void (RouterThumbnailScan::*step)());

    AppState& state_;
    PreviewRead previewRead_;
    std::unique_ptr<Run> run_;
    std::optional<PutBack> putBack_;
};

} // namespace palomir
