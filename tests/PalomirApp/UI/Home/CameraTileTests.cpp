/*
 * Drives the camera tiles of the real Home page with synthetic clicks, keys, hover and drag
 * events, and checks both what a tile shows and what reaches the state. The tests start from three
 * seeded cameras, the first of them selected, and find tiles by camera ID, so a lookup still holds
 * after tiles move. A rename is read from the state straight away, while tiles are given time to
 * catch up through runEventsUntil. One test builds a tile of its own to control its number.
 */
#include "UI/Home/CameraTile.h"

#include "Core/AppState.h"
#include "Fixture/HomeSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Home/CameraName.h"
#include "UI/Home/HomeCameraGrid.h"
#include "UI/Home/HomeView.h"
#include "UI/Shared/CameraDropDelegate.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace palomir {
namespace {

class CameraTileTest : public testing::Test {
protected:
    void SetUp() override
    {
        seeded = fixture.seedCameras(3);
        page = &test::homePage(fixture);
        fixture.mainWindow().activateWindow();
        // Keyboard focus needs an active window; without it the name field would not hold the
        // focus the tests check.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.mainWindow()));
    }
    CameraTile& tileOf(int seededIndex) { return *page->tile(seeded.at(std::size_t(seededIndex)).id); }
    // Reads the stored name, not the tile's, so a test can tell a committed rename from one only
    // drawn. A removed camera gives an empty name.
    std::string nameOf(int seededIndex)
    {
        for (const auto& camera : fixture.state().cameras().cameras.get())
            if (camera.id == seeded.at(std::size_t(seededIndex)).id)
                return camera.name;
        return {};
    }
    static void hover(QWidget& widget, bool inside)
    {
        if (inside) {
            QEnterEvent event(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), widget.mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(&widget, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(&widget, &event);
        }
    }
    // Opens the name field of the tile and types over it.
    QLineEdit& typeName(CameraTile& tile, const QString& text)
    {
        QTest::mouseClick(&tile.name(), Qt::LeftButton, Qt::NoModifier, QPoint(2, tile.name().height() / 2));
        EXPECT_TRUE(tile.name().isEditing());
        QLineEdit& field = *tile.name().field();
        EXPECT_EQ(field.text(), QString::fromStdString(tile.camera().name)) << "the field holds the name";
        EXPECT_TRUE(field.hasFocus());
        // Typing then replaces the old name; without it, three typed blanks would join that name
        // instead of leaving a blank one.
        field.selectAll();
        QTest::keyClicks(&field, text);
        return field;
    }

    test::UIFixture fixture;
    std::vector<Camera> seeded;
    HomeView* page = nullptr;
};

TEST_F(CameraTileTest, AClickOrTheKeyboardOpensTheCameraEvenTheSelectedOne)
{
    QTest::mouseClick(&tileOf(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(fixture.state().cameras().selectedCameraID.get(), seeded[1].id);
    EXPECT_EQ(fixture.state().settings().tab.get(), ContentTabs::Tab::control);

    // Back on Home with camera 2 still selected, the click changes no selection, so opening has to
    // come from the click itself.
    page = &test::homePage(fixture);
    QTest::mouseClick(&tileOf(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(fixture.state().settings().tab.get(), ContentTabs::Tab::control) << "the selected camera opens too";

    page = &test::homePage(fixture);
    tileOf(2).setFocus();
    QTest::keyClick(&tileOf(2), Qt::Key_Space);
    EXPECT_EQ(fixture.state().cameras().selectedCameraID.get(), seeded[2].id);
    EXPECT_EQ(fixture.state().settings().tab.get(), ContentTabs::Tab::control);
}

TEST_F(CameraTileTest, ARenameIsTrimmedAndABlankOrUnchangedNameChangesNothing)
{
    struct Case {
        QString typed;
        std::string stored;
        int renames;
    };
    // The cases run in order on one camera: the first trims to "Studio left" and signals once, and
    // the next two start from that name, so blanks and the same text again must leave it with no
    // signal.
    for (const Case& c : {Case {QStringLiteral("  Studio left \t"), "Studio left", 1},
                          Case {QStringLiteral("   "), "Studio left", 0},
                          Case {QStringLiteral("Studio left"), "Studio left", 0}}) {
        SCOPED_TRACE(c.typed.toStdString());
        CameraTile& tile = tileOf(0);
        QSignalSpy renames(&tile, &CameraTile::renamed);
        QLineEdit& field = typeName(tile, c.typed);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_FALSE(tile.name().isEditing());
        EXPECT_EQ(renames.count(), c.renames);
        EXPECT_EQ(nameOf(0), c.stored);
        // The state has the name as soon as Return is handled; the tile may get it later, hence
        // the wait.
        ASSERT_TRUE(test::runEventsUntil([&] { return tile.camera().name == c.stored; })) << "the tile follows";
        EXPECT_EQ(fixture.state().settings().tab.get(), ContentTabs::Tab::home) << "renaming never opens the camera";
    }
}

TEST_F(CameraTileTest, FocusLeavingTheFieldCommitsTheName)
{
    typeName(tileOf(2), QStringLiteral("Lectern"));
    // No Return is pressed, and the stored name is checked before the event loop runs, so the loss
    // of focus itself has to commit it.
    tileOf(0).setFocus();
    EXPECT_FALSE(tileOf(2).name().isEditing());
    EXPECT_EQ(nameOf(2), "Lectern");
    ASSERT_TRUE(test::runEventsUntil([&] { return tileOf(2).name().shownText() == QStringLiteral("Lectern"); }));
}

TEST_F(CameraTileTest, RemoveTakesTheCameraOutAtOnce)
{
    CameraTile& tile = tileOf(1);
    ASSERT_EQ(tile.actions().size(), 1);
    EXPECT_EQ(tile.actions().front()->text(), QStringLiteral("Remove"));
    tile.actions().front()->trigger();
    ASSERT_TRUE(test::runEventsUntil([&] { return page->grid().tiles().size() == 2; }));
    EXPECT_EQ(fixture.state().cameras().cameras.get().size(), 2u);
    EXPECT_EQ(page->tile(seeded[1].id), nullptr);
    // The camera numbered 3 has moved up to second place, index 1, and counts as 2 now.
    EXPECT_EQ(page->grid().tiles()[1]->number(), 2) << "renumbered";
}

TEST_F(CameraTileTest, TheSelectedTileHasTheAccentBorderAndGlowAndNeverLifts)
{
    CameraTile& active = tileOf(0);
    CameraTile& other = tileOf(1);
    ASSERT_TRUE(active.isActive());
    EXPECT_EQ(active.outline().strokeColor(), Palette::accent());
    EXPECT_DOUBLE_EQ(active.outline().strokeWidth(), 1.5);
    EXPECT_EQ(other.outline().strokeColor(), Palette::line());

    hover(active, true);
    hover(other, true);
    // At rest the content sits kLift below the top of its cell, and a lift moves it to 0. The room
    // is kept inside the tile, so its own geometry need not change.
    EXPECT_EQ(active.content().y(), CameraTile::kLift) << "the selected tile stays put";
    EXPECT_EQ(other.content().y(), 0) << "an unselected tile lifts inside its cell";
    EXPECT_EQ(other.geometry().top(), active.geometry().top()) << "the grid does not move";
    EXPECT_EQ(other.outline().strokeColor(), Palette::lineStrong());
    hover(other, false);
    EXPECT_EQ(other.content().y(), CameraTile::kLift);

    // The glow shows in the gap beside the selected tile and not between two others.
    const QImage shot = page->grab().toImage();
    // Takes the colour at mid height, half a spacing past the tile's right edge. The grab is in
    // device pixels, so the point is scaled: at ratio 2, (100, 50) is read at (200, 100).
    auto gapColour = [&](const CameraTile& left) {
        const QPoint at = left.mapTo(page, QPoint(left.width() + HomeCameraGrid::kSpacing / 2, left.height() / 2));
        return shot.pixelColor(at * shot.devicePixelRatio());
    };
    const QColor beside = gapColour(active);
    // Tile 1 has its right-hand neighbour in tile 2, and neither is selected, so this gap is the
    // plain background to compare with. This needs the three tiles in one row.
    const QColor between = gapColour(other);
    const int difference = std::abs(beside.red() - between.red()) + std::abs(beside.green() - between.green())
        + std::abs(beside.blue() - between.blue());
    // The three channel differences are added: 2 in each makes 6, which is not enough, and 3, 2
    // and 2 makes 7, which passes.
    EXPECT_GT(difference, 6) << "glow " << beside.name().toStdString() << " against " << between.name().toStdString();
}

// The outline and the number are painted; a screen reader hears the tile as the button it is.
TEST_F(CameraTileTest, AScreenReaderHearsEachTileAsAButtonWithItsNameNumberAndSelection)
{
    for (int index : {0, 1}) {
        CameraTile& tile = tileOf(index);
        SCOPED_TRACE(index);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&tile);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::Button);
        EXPECT_EQ(spoken->text(QAccessible::Name), QString::fromStdString(nameOf(index)));
        ASSERT_TRUE(tile.number().has_value());
        // The first letter is left off because the word opens the phrase on an unselected tile and
        // follows "Selected, " on the other: "Number 2" but "Selected, number 1".
        const QString number = QStringLiteral("umber %1").arg(*tile.number());
        EXPECT_EQ(test::spokenDescription(tile), index == 0 ? QStringLiteral("Selected, n") + number : QStringLiteral("N") + number);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&tile.name())->text(QAccessible::Name),
                  QString::fromStdString(nameOf(index)));
    }
}

TEST_F(CameraTileTest, WithoutANumberNoBadgeShowsAndTheNameFollowsTheDot)
{
    CameraDropDelegate drops(fixture.state());
    CameraTile tile(fixture.state(), drops, seeded[0], std::nullopt, false);
    tile.resize(400, tile.heightForWidth(400));
    tile.show();
    ASSERT_TRUE(test::runEventsUntil([&] { return tile.name().x() > 0; }));
    EXPECT_TRUE(tile.badgeRect().isEmpty());
    EXPECT_EQ(tile.name().x(), CameraTile::kFooterHorizontalInset + CameraTile::kDotSize + CameraTile::kFooterSpacing);

    tile.setCamera(seeded[0], 12, false);
    ASSERT_TRUE(test::runEventsUntil([&] { return !tile.badgeRect().isEmpty(); }));
    // Two digits may widen the badge, so its width has only a lower bound while its height is
    // fixed.
    EXPECT_GE(tile.badgeRect().width(), CameraTile::kBadgeSize);
    EXPECT_EQ(tile.badgeRect().height(), CameraTile::kBadgeSize);
    EXPECT_GT(tile.name().x(), tile.badgeRect().right());
}

TEST_F(CameraTileTest, ACameraNamedLikeMarkupShowsItsCharacters)
{
    Camera marked = seeded[0];
    marked.name = "<b>Cam</b>";
    fixture.state().setCameras({marked});
    // A new tile draws its name elided until the grid has laid it out at its width.
    const auto shown = [&] {
        // Looked up at each poll, since the tile may be missing or replaced while the grid catches
        // up.
        const auto* tile = page->tile(marked.id);
        return tile ? tile->name().shownText() : QString();
    };
    test::runEventsUntil([&] { return shown() == QStringLiteral("<b>Cam</b>"); });
    EXPECT_EQ(shown(), QStringLiteral("<b>Cam</b>"));
}

// The image a tile's drag hands the platform, caught as the drag object is let go (the platform
// shows that image, unchanged, until the drop).
class DragImageCatcher : public QObject {
public:
    explicit DragImageCatcher(QWidget& tile) { tile.installEventFilter(this); }
    std::optional<QImage> image;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A child may still be under construction when it is announced, so its class cannot be
        // tested yet. The filter goes on every added child, and only a deferred deletion asks
        // whether it is a QDrag, whose pixmap can still be read then.
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        else if (event->type() == QEvent::DeferredDelete)
            if (const auto* drag = qobject_cast<QDrag*>(watched))
                image = drag->pixmap().toImage();
        // Only watches: true would swallow the event, and the drag object would not be deleted.
        return false;
    }
};

// Each tile a drag enters moves the dragged camera there at once, so the number the dragged tile
// had at the start is soon another tile's: the grid numbers every tile by its place as it will be
// after the drop, and the image under the pointer (fixed for the whole drag) carries no number.
TEST_F(CameraTileTest, ADraggedCameraIsNumberedWhereItGoesAndItsDragImageCarriesNoNumber)
{
    CameraTile& dragged = tileOf(0);
    // The badge's rectangle is in the coordinates of the name's parent. The name's origin in the
    // tile minus its position in that parent gives the parent's origin: (30, 204) less (30, 4) is
    // (0, 200).
    const QPoint footer = dragged.name().mapTo(&dragged, QPoint()) - dragged.name().pos();
    const QRect badge = dragged.badgeRect().translated(footer);
    ASSERT_FALSE(badge.isEmpty());
    auto panelOnly = [&](const QImage& image) {
        for (int y = badge.top(); y <= badge.bottom(); ++y)
            for (int x = badge.left(); x <= badge.right(); ++x)
                if (image.pixelColor(QPoint(x, y) * image.devicePixelRatio()) != Palette::panel())
                    return false;
        return true;
    };
    // Shows that the check can fail, so its success on the drag's image means something.
    ASSERT_FALSE(panelOnly(dragged.grab().toImage())) << "the tile itself shows its number";

    DragImageCatcher catcher(dragged);
    const QPoint start(20, 20);
    QTest::mousePress(&dragged, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&dragged, start + QPoint(3 * QApplication::startDragDistance(), 0));
    QTest::mouseRelease(&dragged, Qt::LeftButton, Qt::NoModifier, start);
    // The ended drag's object goes at the next deferred deletion, which the test runs itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(catcher.image.has_value()) << "a drag began";
    EXPECT_EQ(catcher.image->size() / catcher.image->devicePixelRatio(), dragged.size()) << "an image of the tile";
    EXPECT_TRUE(panelOnly(*catcher.image)) << "no number in the drag's image";

    // Mid-drag, the tiles entered renumber at once: camera 1 over camera 3 gives 2, 3, 1.
    CameraDropDelegate& delegate = page->dropDelegate();
    // The event below holds a plain pointer to this data, so the test keeps ownership until the
    // end.
    const std::unique_ptr<QMimeData> payload = delegate.begin(seeded[0].id);
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tileOf(2), &enter);
    // tileOf goes by camera, so index 0 is still camera 1, now in third place; cameras 2 and 3
    // each move up one.
    ASSERT_TRUE(test::runEventsUntil([&] { return tileOf(0).number() == 3; }));
    EXPECT_EQ(tileOf(1).number(), 1);
    EXPECT_EQ(tileOf(2).number(), 2);
    delegate.end();
}

} // namespace
} // namespace palomir
