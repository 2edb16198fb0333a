// The shell's pure rules: the pages, the Cut and Auto key equivalents, and the first-show frame.
#include "Core/ContentTabs.h"
#include "Core/SwitcherKeys.h"
#include "UI/Shell/WindowConfigurator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palomir {
namespace {

// Checks three pure mappings by value, without a window or application state: page title to page
// and back, key setting to code point, and screen area with current frame to first-show frame. The
// last two each run a table through one loop, so a further rule is a further row. No result can be
// the right answer: an unknown title gives no page, and a frame that needs no change gives no
// frame.
TEST(ContentViewTab, SevenPagesInNavigationOrderEachBuiltOnlyFromItsOwnTitle)
{
    std::vector<std::string> titles;
    for (auto tab : ContentTabs::allTabs) {
        titles.emplace_back(ContentTabs::title(tab));
        EXPECT_EQ(ContentTabs::tab(ContentTabs::title(tab)), tab);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string> {"Home", "Control", "Recording", "Routing", "Switcher", "Settings", "About"}));
    // Here title and enumerator differ, and only the title counts: "streaming" finds nothing
    // below, nor does a title in other case or with a trailing blank.
    EXPECT_EQ(ContentTabs::tab("Switcher"), ContentTabs::Tab::streaming);
    for (const char* other : {"streaming", "home", "HOME", "Home ", "", "Multiview"})
        EXPECT_EQ(ContentTabs::tab(other), std::nullopt) << other;
}

TEST(SwitcherKeyEquivalent, FirstCodePointOfTheTrimmedLowerCasedSettingElseTheFallback)
{
    struct Case {
        const char* setting;
        char32_t fallback;
        char32_t key;
    };
    // Trimming comes first, so blanks alone give the fallback while "  X " leaves X, lower-cased
    // to x. In the accented row the bytes C3 89 decode to U+00C9, which lower-cases to U+00E9.
    const Case cases[] = {
        {"", U'k', U'k'},
        {"   \t ", U'k', U'k'},
        {"  X ", U'k', U'x'},
        {"jump", U'j', U'j'},
        {"Space", U'k', U's'},
        {"\xC3\x89t\xC3\xA9", U'k', U'\u00E9'}, // "Été": é, not its first byte
        {"\xD0\x96", U'j', U'\u0436'},          // Cyrillic Zhe lower-cased
        {"\t.", U'k', U'.'},
        {"\xFFq", U'k', U'\uFFFD'}, // a broken sequence is one replacement character, never a byte
    };
    for (const auto& each : cases)
        EXPECT_EQ(SwitcherKeys::keyEquivalent(each.setting, each.fallback), each.key) << each.setting;
}

TEST(WindowConfiguratorFrame, GrowsToTheComfortableSizeWithinTheAvailableAreaCentredOnIt)
{
    struct Case {
        const char* name;
        QRectF visible;
        QRectF current;
        std::optional<QRectF> sized;
    };
    // Four thirds of 1280 by 760. Centred on the 2560 by 1415 area below y 25, this puts the
    // origin at about 426.67, 225.83; a smaller screen caps the size at its own.
    const double w = 1706.6666666666667, h = 1013.3333333333334;
    const Case cases[] = {
        {"small screen: the whole available area", {0, 25, 1440, 875}, {100, 100, 1280, 760}, QRectF(0, 25, 1440, 875)},
        {"large screen: 4/3 of the minimum, centred",
         {0, 25, 2560, 1415},
         {0, 0, 1280, 760},
         QRectF(1280 - w / 2, 25 + 1415 / 2.0 - h / 2, w, h)},
        {"larger both ways: unchanged", {0, 25, 2560, 1415}, {10, 40, 1900, 1100}, std::nullopt},
        {"wider but lower: target height, own width, origin from the target width",
         {0, 25, 2560, 1415},
         {10, 40, 1900, 800},
         QRectF(1280 - w / 2, 25 + 1415 / 2.0 - h / 2, 1900, h)},
        {"exactly the target: unchanged", {0, 0, 1440, 875}, {0, 0, 1440, 875}, std::nullopt},
        {"screen with an offset origin", {1920, 0, 1440, 875}, {0, 0, 800, 600}, QRectF(1920, 0, 1440, 875)},
    };
    for (const auto& each : cases) {
        auto sized = WindowConfigurator::firstShowFrame(each.visible, each.current);
        // Stops the test on a mismatch, so that below both values are present or both absent and
        // neither is read while empty.
        ASSERT_EQ(sized.has_value(), each.sized.has_value()) << each.name;
        if (!sized)
            continue;
        EXPECT_DOUBLE_EQ(sized->x(), each.sized->x()) << each.name;
        EXPECT_DOUBLE_EQ(sized->y(), each.sized->y()) << each.name;
        EXPECT_DOUBLE_EQ(sized->width(), each.sized->width()) << each.name;
        EXPECT_DOUBLE_EQ(sized->height(), each.sized->height()) << each.name;
    }
}

} // namespace
} // namespace palomir
