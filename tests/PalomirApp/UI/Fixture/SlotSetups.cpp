/*
 * Gets real media into switcher slots and finds the widgets that show them. ffmpeg writes the
 * files, prepareSlot hands one to a slot and waits for the copy and, for a still, the decoding,
 * and readyClip waits for a video's clip. The waits run the main thread's events while they poll
 * the state. The widget finders look in the Switcher page shown at the time, so that page has to
 * be open first.
 */
#include "Fixture/SlotSetups.h"

#include "Core/AppState.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "Fixture/SwitcherSetups.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/FfmpegPictures.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/ChromaKeyCard.h"
#include "UI/Switcher/SlotGrid.h"
#include "UI/Switcher/SlotTile.h"
#include "UI/Switcher/SwitcherView.h"

#include <gtest/gtest.h>

namespace palomir::test {

namespace {
std::string quoted(const std::filesystem::path& file)
{
    return " '" + file.string() + "'";
}
} // namespace

std::optional<SlotSetups::Media> SlotSetups::makeMedia(const std::filesystem::path& folder)
{
    Media media {folder / "Green lower third.png", folder / "Alpha lower third.png", folder / "Holding.png",
                 folder / "Countdown clip.mov"};
    // The runs are chained with &&, so the first failure skips the rest; files already written
    // stay in the folder although the answer is none.
    const bool made =
        FfmpegPictures::run("-f lavfi -i color=c=0x00CC26:s=1920x1080 -vf "
                            "drawbox=x=160:y=780:w=1100:h=180:color=0xF2F4F8:t=fill,"
                            "drawbox=x=160:y=780:w=24:h=180:color=0xFF4D5E:t=fill,"
                            "drawbox=x=220:y=820:w=620:h=44:color=0x161F2E:t=fill,"
                            "drawbox=x=220:y=890:w=420:h=30:color=0x7588A3:t=fill -frames:v 1"
                            + quoted(media.greenSlide))
        // Opaque only in the bar: drawbox keeps the transparent picture's alpha, so geq sets it.
        && FfmpegPictures::run("-f lavfi -i color=c=0x34DCEF:s=1280x720,format=rgba -vf "
                               "\"geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*between(X,90,850)*between(Y,520,640)'\" "
                               "-frames:v 1 -pix_fmt rgba"
                               + quoted(media.alphaSlide))
        && FfmpegPictures::run("-f lavfi -i smptehdbars=s=1280x720 -frames:v 1" + quoted(media.holdingSlide))
        && FfmpegPictures::run("-f lavfi -i testsrc2=size=640x360:rate=25:duration=12 -f lavfi -i sine=d=12 "
                               "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a pcm_s16le"
                               + quoted(media.clip));
    if (!made)
        return std::nullopt;
    return media;
}

std::int64_t SlotSetups::prepareSlot(AppState& state, std::size_t position,
                                     const std::optional<std::filesystem::path>& file, MediaSlot::Role role)
{
    auto& operations = state.switcherOperations();
    // Position 2 on an empty list adds three slots. No events run in this loop, so addMediaSlot
    // has to lengthen the list before it returns.
    while (state.switcher().mediaSlots.get().size() <= position)
        operations.addMediaSlot();
    // From here on the slot goes by its own index, read from the list, not by its position.
    const std::int64_t index = state.switcher().mediaSlots.get()[position].index;
    if (file) {
        operations.setSlide(*file, index);
        // A timeout adds a test failure but does not stop the setup; the role is still set and the
        // index still returned.
        if (!runEventsUntil([&] { return !state.switcher().loadingSlots.get().contains(index); }))
            ADD_FAILURE() << "the copy of " << file->string() << " did not end";
    }
    operations.setSlideRole(role, index);
    // A still's picture is decoded off the main thread; the tile shows it once that has ended.
    if (file && role != MediaSlot::Role::video
        && !runEventsUntil([&] { return operations.slideImage(index).get() != nullptr; }))
        ADD_FAILURE() << "the still " << file->string() << " was not decoded";
    return index;
}

std::shared_ptr<VideoClip> SlotSetups::readyClip(AppState& state, std::int64_t index)
{
    std::shared_ptr<VideoClip> clip;
    runEventsUntil(
        [&] {
            const auto& clips = state.switcher().clips.get();
            const auto found = clips.find(int(index));
            // Set afresh at each poll, so a clip that has left the map is not kept from an earlier
            // look.
            clip = found == clips.end() ? nullptr : found->second;
            return clip && clip->isReady();
        },
        kClipLimit);
    // Checked again because the wait's answer is dropped: a clip found but still not ready at the
    // limit gives null.
    return clip && clip->isReady() ? clip : nullptr;
}

SlotGrid& SlotSetups::grid(UIFixture& fixture)
{
    return *SwitcherSetups::page(fixture).switcher()->slotArea().findChild<SlotGrid*>();
}

SlotTile* SlotSetups::tile(UIFixture& fixture, std::int64_t index)
{
    return grid(fixture).tileAt(index);
}

ChromaKeyCard& SlotSetups::chromaCard(UIFixture& fixture)
{
    return *SwitcherSetups::page(fixture).switcher()->chromaArea().findChild<ChromaKeyCard*>();
}

} // namespace palomir::test
