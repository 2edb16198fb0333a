/*
 * Checks the grid arithmetic of the multiview without widgets or an event loop. A channel count
 * and an area go in, and the columns, rows, tile size, grid rectangle and cells come out. The
 * cases cover the choice of columns by shape, the 16:9 tiles, the centring, the smallest tile, and
 * input such as a height of zero or no channels.
 */
#include "UI/Multiview/MultiviewLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace palomir {
namespace {

TEST(MultiviewLayout, ColumnsAndRowsForEveryChannelCountAndShape)
{
    struct Shape {
        const char* name;
        QSizeF area;
    };
    // Wide (aspect 3), normal (1.6) and tall (0.75); then the expected columns × rows per count.
    const std::vector<Shape> shapes {{"wide", {1500, 500}}, {"normal", {1600, 1000}}, {"tall", {600, 800}}};
    struct Case {
        int channels;
        std::vector<std::pair<int, int>> grids; // one per shape
    };
    const std::vector<Case> cases {
        {1, {{1, 1}, {1, 1}, {1, 1}}}, {2, {{2, 1}, {2, 1}, {2, 1}}}, {3, {{3, 1}, {2, 2}, {2, 2}}},
        {4, {{3, 2}, {2, 2}, {2, 2}}}, {5, {{4, 2}, {3, 2}, {2, 3}}}, {6, {{4, 2}, {3, 2}, {2, 3}}},
        {7, {{4, 2}, {3, 3}, {2, 4}}}, {8, {{4, 2}, {3, 3}, {2, 4}}},
    };
    for (const Case& c : cases)
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            SCOPED_TRACE(testing::Message() << c.channels << " channels, " << shapes[s].name);
            const MultiviewLayout layout = MultiviewLayout::of(c.channels, shapes[s].area);
            EXPECT_EQ(layout.columns, c.grids[s].first);
            EXPECT_EQ(layout.rows, c.grids[s].second);
            // Cells cover the whole grid, not just the channels: 5 channels in the wide area give
            // 4 × 2, so 8 cells of which 3 stay empty.
            EXPECT_EQ(layout.cells.size(), static_cast<std::size_t>(layout.columns * layout.rows));
            EXPECT_DOUBLE_EQ(layout.tile.width() * 9 / 16, layout.tile.height());
        }
}

TEST(MultiviewLayout, AShortLastRowKeepsTheGridsColumns)
{
    const MultiviewLayout layout = MultiviewLayout::of(3, {1280, 720});
    ASSERT_EQ(layout.columns, 2);
    ASSERT_EQ(layout.rows, 2);
    // The third tile sits under the first; the fourth cell is the empty placeholder.
    ASSERT_EQ(layout.cells.size(), 4u);
    EXPECT_EQ(layout.cells[2].left(), layout.cells[0].left());
    EXPECT_EQ(layout.cells[3].left(), layout.cells[1].left());
    EXPECT_DOUBLE_EQ(layout.cells[2].top(), layout.cells[0].bottom() + MultiviewLayout::kGap);
    EXPECT_DOUBLE_EQ(layout.cells[1].left(), layout.cells[0].right() + MultiviewLayout::kGap);
    // Centred: equal room on either side and above and below.
    EXPECT_NEAR(layout.grid.left(), 1280 - layout.grid.right(), 1e-9);
    EXPECT_NEAR(layout.grid.top(), 720 - layout.grid.bottom(), 1e-9);
}

TEST(MultiviewLayout, TilesNeverShrinkBelowTheMinimumAndTheGridOverruns)
{
    // Two columns do not fit into a width of 150. Tiles stop at 80 × 45, so the grid is 80 + 2 +
    // 80 = 162 wide and, being centred, starts at (150 - 162) / 2 = -6.
    const MultiviewLayout layout = MultiviewLayout::of(4, {150, 600});
    EXPECT_EQ(layout.columns, 2);
    EXPECT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.tile, QSizeF(80, 45));
    EXPECT_DOUBLE_EQ(layout.grid.width(), 162);
    EXPECT_LT(layout.grid.left(), 0);
}

TEST(MultiviewLayout, AHeightOfOneOrLessCountsAsOne)
{
    const MultiviewLayout reference = MultiviewLayout::of(5, {300, 1});
    ASSERT_EQ(reference.columns, 4);
    // Columns depend on width divided by height, which zero or a negative height would spoil.
    // Counted as 1, each of these heights gives the ratio 300, the same that columnCount() is
    // handed below.
    for (double height : {0.5, 0.0, -4.0}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(MultiviewLayout::of(5, {300, height}).columns, reference.columns);
    }
    EXPECT_EQ(MultiviewLayout::columnCount(5, 300), 4);
}

TEST(MultiviewLayout, ASingleChannelFillsTheAreaWithTwoPointMargins)
{
    // The limiting side changes between the areas. In 900 × 1000 the width decides: the tile is
    // 896 × 504, with 2 at the sides and 248 above and below. In the other two the height decides.
    for (const QSizeF area : {QSizeF(1280, 720), QSizeF(1280, 600), QSizeF(900, 1000)}) {
        SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
        const MultiviewLayout layout = MultiviewLayout::of(1, area);
        ASSERT_EQ(layout.cells.size(), 1u);
        const QRectF tile = layout.cells[0];
        const double sideMargin = tile.left();
        const double topMargin = tile.top();
        EXPECT_GE(sideMargin, 2 - 1e-9);
        EXPECT_GE(topMargin, 2 - 1e-9);
        EXPECT_NEAR(std::min(sideMargin, topMargin), 2, 1e-9) << "as large as fits";
        EXPECT_NEAR(area.width() - tile.right(), sideMargin, 1e-9);
    }
}

TEST(MultiviewLayout, NoChannelsNoCells)
{
    // Zero channels give an empty list, not a grid of placeholders.
    EXPECT_TRUE(MultiviewLayout::of(0, {1280, 720}).cells.empty());
}

} // namespace
} // namespace palomir
