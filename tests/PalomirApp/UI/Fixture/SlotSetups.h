#pragma once

#include "Fixture/UIFixture.h"
#include "Models/MediaSlot.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace palomir {
class ChromaKeyCard;
class SlotGrid;
class SlotTile;
class VideoClip;
} // namespace palomir

namespace palomir::test {

// Named setups of the Switcher page's slide row and chroma key card over the UI fixture, for its
// suite, its scenes and its benchmark: media made by the ffmpeg command line, slots given files
// and roles, and the page's grid and card.
class SlotSetups {
public:
    static constexpr std::chrono::seconds kClipLimit {30};

    struct Media {
        // A lower third on flat green, 1920 × 1080.
        std::filesystem::path greenSlide;
        // A lower third on transparency.
        std::filesystem::path alphaSlide;
        // A holding slide of colour bars.
        std::filesystem::path holdingSlide;
        // 12 s of testsrc2 with a sine tone.
        std::filesystem::path clip;
    };
    // Writes the media into `folder`; none when ffmpeg failed.
    static std::optional<Media> makeMedia(const std::filesystem::path& folder);

    // The slot at `position` (0-based) of the list, given `file` (none keeps it empty) and `role`,
    // a still's picture decoded; its index.
    static std::int64_t prepareSlot(AppState& state, std::size_t position, const std::optional<std::filesystem::path>& file,
                                    MediaSlot::Role role);
    // The slot's clip once it has read its file; null when it did not within kClipLimit.
    static std::shared_ptr<VideoClip> readyClip(AppState& state, std::int64_t index);

    // The shown Switcher page's slide grid, a tile of it, and its chroma key card.
    static SlotGrid& grid(UIFixture& fixture);
    static SlotTile* tile(UIFixture& fixture, std::int64_t index);
    static ChromaKeyCard& chromaCard(UIFixture& fixture);
};

} // namespace palomir::test
