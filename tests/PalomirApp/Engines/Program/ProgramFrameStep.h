#pragma once

#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlot.h"
#include "Models/MediaSlotStore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace palomir::test {

// The application core's programme frame step as the tests drive it: the compositor's tick by the
// elapsed periods over the frame rate, then the programme and the preview drawn on the render
// thread, waited for as they come back to this (main) thread. Channel pictures and clip frames come
// from maps the test fills, through the compositor's two callbacks.
class ProgramFrameStep {
public:
    struct Frame {
        PixelBufferRef program;
        PixelBufferRef preview;
    };

    explicit ProgramFrameStep(const std::filesystem::path& slides) : store(slides)
    {
        coreApplication();
        compositor.channelFrames = [this](std::int64_t index) { return lookup(channels, index, channelAsks); };
        compositor.slotFrames = [this](std::int64_t index) { return lookup(clips, index, clipAsks); };
    }

    Frame step(std::int64_t periods = 1, double frameRate = 25)
    {
        compositor.tick(double(periods) / std::max(frameRate, 1.0));
        std::optional<ProgramCompositor::Pictures> drawn;
        compositor.renderFrame(mediaSlots, store, [&](ProgramCompositor::Pictures pictures) { drawn = pictures; });
        EXPECT_TRUE(pumpUntil([&] { return drawn.has_value(); })) << "the frame never came back";
        return drawn ? Frame {drawn->program, drawn->preview} : Frame {};
    }

    // The compositor's keyed preview of the slot, waited for.
    PixelBufferRef keyedPreview(std::int64_t slot)
    {
        std::optional<PixelBufferRef> keyed;
        compositor.keyedPreview(slot, mediaSlots, store, [&](PixelBufferRef still) { keyed = still; });
        EXPECT_TRUE(pumpUntil([&] { return keyed.has_value(); })) << "the keyed preview never came back";
        return keyed.value_or(nullptr);
    }

    ProgramCompositor compositor;
    MediaSlotStore store;
    std::vector<MediaSlot> mediaSlots;
    std::map<std::int64_t, PixelBufferRef> channels;
    std::map<std::int64_t, PixelBufferRef> clips;
    // The indexes each callback was asked for, in order.
    std::vector<std::int64_t> channelAsks;
    std::vector<std::int64_t> clipAsks;

private:
    static PixelBufferRef lookup(const std::map<std::int64_t, PixelBufferRef>& pictures, std::int64_t index,
                                 std::vector<std::int64_t>& asks)
    {
        asks.push_back(index);
        auto found = pictures.find(index);
        return found == pictures.end() ? nullptr : found->second;
    }
};

} // namespace palomir::test
