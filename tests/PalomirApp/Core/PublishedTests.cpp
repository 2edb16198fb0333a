// Published fields and the coalesced change notice of their facet.
#include "Core/Published.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace palomir {
namespace {

// Three facets share one test so that each notice count can be checked alone: cameras gets several
// changes, router one and untouched none.
TEST(Published, ABurstOfSetsGivesOneNoticePerFacetTouched)
{
    StateFacet cameras;
    StateFacet router;
    StateFacet untouched;
    Published<std::optional<std::string>> presetNote(cameras, std::nullopt);
    Published<bool> autoFocus(cameras, true);
    Published<std::map<int, std::string>> audio(cameras, {});
    // The starting values given here are not counted as changes; the generations checked below
    // begin at zero after construction.
    Published<std::string> routerAddress(router, "");
    int cameraNotices = 0;
    int routerNotices = 0;
    int untouchedNotices = 0;
    QObject::connect(&cameras, &StateFacet::changed, [&] { ++cameraNotices; });
    QObject::connect(&router, &StateFacet::changed, [&] { ++routerNotices; });
    QObject::connect(&untouched, &StateFacet::changed, [&] { ++untouchedNotices; });

    EXPECT_TRUE(presetNote.set("Stored 3"));
    EXPECT_TRUE(autoFocus.set(false));
    EXPECT_FALSE(autoFocus.set(false)) << "an equal value is no change";
    audio.modify([](auto& map) { map[2] = "Mic"; });
    EXPECT_TRUE(routerAddress.set("10.0.0.9"));
    // Three changes count: the note, the first autoFocus set and the map edit. The repeated false
    // adds nothing.
    EXPECT_EQ(cameras.changeGeneration(), 3u) << "counted at once, without an event loop";
    EXPECT_EQ(router.changeGeneration(), 1u);
    EXPECT_EQ(cameraNotices, 0) << "the notice waits for the event loop";

    // Delivers what is queued without running a full event loop, so all three camera changes
    // arrive as one notice.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(cameraNotices, 1);
    EXPECT_EQ(routerNotices, 1);
    EXPECT_EQ(untouchedNotices, 0);
    EXPECT_EQ(presetNote.get(), "Stored 3");
    EXPECT_EQ(audio.get().at(2), "Mic");

    // The next iteration's change is noticed again.
    routerAddress.set("");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(routerNotices, 2);
    EXPECT_EQ(cameraNotices, 1);
}

TEST(Published, ANoticeQueuedForAFacetThatWentIsDropped)
{
    int notices = 0;
    {
        auto facet = std::make_unique<StateFacet>();
        QObject::connect(facet.get(), &StateFacet::changed, [&] { ++notices; });
        // Declared after the facet it refers to, so it is destroyed before the facet is.
        Published<int> field(*facet, 0);
        field.set(1);
    }
    // The change was made while the facet lived, but its notice was still queued when the block
    // ended. Delivering now must reach neither the facet nor the lambda.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notices, 0);
}

} // namespace
} // namespace palomir
