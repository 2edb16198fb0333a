#pragma once

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "PalomirMediaCore/Feed/FeedFixtures.h"
#include "TestSupport/MainLoop.h"
#include "UI/Camera/BuiltInFeedPicture.h"
#include "UI/Camera/CameraFeedSurface.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/FeedStatusOverlay.h"
#include "UI/Design/PreviewView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace palomir::test {

// The UI fixture's real state and hub on the Qt clock, and camera views shown offscreen at 16:9,
// with the waits their tests share. Pictures arrive on the peers' own threads, so every wait runs
// the event loop.
class CameraPictureTest : public ::testing::Test {
protected:
    using Tier = CameraFeedHub::Tier;
    static constexpr std::chrono::seconds kPictureLimit {15};

    AppState& state() { return fixture.state(); }
    TestAppEnvironment& environment() { return fixture.environment(); }

    // A view of the camera, shown at 320×180 (or the tier's stage size).
    std::unique_ptr<CameraFeedView> show(const Camera& camera, Tier tier = Tier::thumbnail)
    {
        auto view = std::make_unique<CameraFeedView>(state(), camera, tier);
        view->resize(tier == Tier::full ? QSize(640, 360) : QSize(320, 180));
        view->show();
        return view;
    }

    static BuiltInFeedPicture& http(const CameraFeedView& view)
    {
        auto* picture = qobject_cast<BuiltInFeedPicture*>(view.picture());
        EXPECT_TRUE(picture) << "not the HTTP picture";
        return *picture;
    }
    static PreviewView& preview(const CameraFeedView& view) { return http(view).surface().preview(); }
    static FeedOverlay overlay(const CameraFeedView& view) { return http(view).overlay().overlay(); }

    // Viewers the hub counts for the camera over every tier; 0 without an entry.
    int viewers(const UUID& id)
    {
        const auto& entries = state().feeds().entries();
        const auto found = entries.find(id);
        if (found == entries.end())
            return 0;
        int count = 0;
        for (const auto& [tier, viewers] : found->second.viewers)
            count += viewers;
        return count;
    }

    // Waits until the view has shown `more` new pictures under no overlay.
    bool becomesLive(const CameraFeedView& view, std::uint64_t more = 3)
    {
        const auto from = preview(view).framesShown();
        return runEventsUntil(
            [&] {
                return preview(view).framesShown() >= from + more && overlay(view).kind == FeedOverlay::Kind::nothing;
            },
            kPictureLimit);
    }

    bool shows(const CameraFeedView& view, FeedOverlay expected)
    {
        return runEventsUntil([&] { return overlay(view) == expected; }, kPictureLimit);
    }

    // Runs the event loop, timers included, for the span.
    static void runFor(std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(1));
    }

    // A baseline JPEG a fake camera serves as its picture.
    static std::string jpeg() { return asText(flatJpeg(64, 36, 40, 160, 40)); }

    UIFixture fixture;
};

} // namespace palomir::test
