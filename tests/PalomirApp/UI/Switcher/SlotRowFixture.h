#pragma once

#include "Fixture/SlotSetups.h"
#include "SwitcherPageFixture.h"

#include "Core/SwitcherFacet.h"
#include "UI/Switcher/SlotTile.h"

#include <algorithm>

namespace palomir::test {

// The Switcher page with its slide row and chroma key card, and the test media made by ffmpeg.
class SlotRowTest : public SwitcherPageTest {
protected:
    using Role = MediaSlot::Role;

    void SetUp() override
    {
        const auto made = SlotSetups::makeMedia(ui_.environment().home());
        ASSERT_TRUE(made) << "ffmpeg made no test media";
        media_ = *made;
        ASSERT_NO_FATAL_FAILURE(showWithChannels());
    }

    std::int64_t prepare(std::size_t position, const std::optional<std::filesystem::path>& file, Role role)
    {
        return SlotSetups::prepareSlot(state(), position, file, role);
    }

    // The slot's tile once the grid has caught up with the state's record of the slot.
    SlotTile& tile(std::int64_t index)
    {
        SlotTile* shown = nullptr;
        settle([&] {
            shown = SlotSetups::tile(ui_, index);
            const auto& list = state().switcher().mediaSlots.get();
            const auto slot = std::find_if(list.begin(), list.end(), [&](const MediaSlot& s) { return s.index == index; });
            return shown && slot != list.end() && shown->slot() == *slot;
        });
        EXPECT_NE(shown, nullptr);
        return *shown;
    }

    // Runs the notices the last change queued.
    void catchUp() { settle([] { return false; }, std::chrono::milliseconds(30)); }

    SlotSetups::Media media_;
};

} // namespace palomir::test
