/*
 * Describes five shots of the Routing page in the main window: connected with an armed row, with a
 * source picker open, without a router, and with the thumbnail scan's sheet during and after a
 * run. Four of them start from routingSceneStudio(), which brings up a scripted router, capture
 * cards and stored stills before it connects. The scan shots run no scan but write its results
 * into the state and open the sheet over them. The router and the picker are kept in globals,
 * because they are needed after onFixture has returned.
 */
#include "Scenes/RoutingScenes.h"

#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/RoutingSetups.h"
#include "Fixture/UIFixture.h"
#include "Scenes/JpegBytes.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/Palette.h"
#include "UI/Routing/ArmButton.h"
#include "UI/Routing/ChannelWiringRow.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Routing/ThumbnailScanSheet.h"
#include "UI/Shell/MainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

#include <memory>

namespace palomir::screens {

namespace {

constexpr int kRoutingSceneInputs = 12;
constexpr int kRoutingSceneStills = 5;
constexpr int kRoutingSceneStillWidth = 320;
constexpr int kRoutingSceneStillHeight = 180;

// Outlives the fixture the tool keeps, whose state stays connected to it.
std::unique_ptr<test::ScriptedRouter> routingSceneRouter;

std::vector<std::uint8_t> routingSceneStill(int input)
{
    QImage image(kRoutingSceneStillWidth, kRoutingSceneStillHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, kRoutingSceneStillHeight);
    // The two hues move by different steps, so the stills can be told apart: input 0 runs from 200
    // to 20, input 4 from 348 to 232. The remainder keeps them in the 0 to 359 that fromHsv()
    // takes.
    sky.setColorAt(0, QColor::fromHsv((200 + input * 37) % 360, 120, 150));
    sky.setColorAt(1, QColor::fromHsv((20 + input * 53) % 360, 140, 70));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(110 + input * 25, 95), 40, 55);
    // Painting has to end before the image is encoded, while the painter would otherwise stay
    // active on it until the function returns.
    painter.end();
    return jpegBytes(image);
}

// The studio's two capture-card inputs and USB camera on inputs 1 to 3, the router connected with
// output 1 carrying camera 3, stills of the first five cameras.
void routingSceneStudio(test::UIFixture& fixture)
{
    // A router left by an earlier scene is destroyed here, once the new one exists.
    routingSceneRouter = std::make_unique<test::ScriptedRouter>();
    // The pairs count from zero, output first: {0, 2} puts camera 3 on output 1, {1, 5} camera 6
    // on output 2 and {2, 7} camera 8 on output 3.
    routingSceneRouter->serve(test::RoutingSetups::studio(kRoutingSceneInputs, {{0, 2}, {1, 5}, {2, 7}}));
    test::RoutingSetups::useRouterPort(fixture, routingSceneRouter->port());
    test::useCaptureCards(fixture);
    test::RecordingSetups::studio(fixture);
    // Stored before the router connects, under the keys the scan itself would use for this host,
    // with inputs counted from zero.
    for (int input = 0; input < kRoutingSceneStills; ++input)
        PresetThumbnails::store(routingSceneStill(input),
                                RouterThumbnailScan::thumbnailKey(test::RoutingSetups::kHost, input));
    test::RoutingSetups::connect(fixture, kRoutingSceneInputs);
}

// The sheet drawn inside the main window over the dimmed page, showing what the state publishes.
void routingSceneSheet(test::UIFixture& fixture)
{
    QWidget& window = fixture.mainWindow();
    auto* sheet = new ThumbnailScanSheet(fixture.state(), &window);
    // Makes the sheet a plain child of the window instead of a window of its own. Changing the
    // flags hides a widget, so show() has to come afterwards.
    sheet->setWindowFlags(Qt::Widget);
    sheet->adjustSize();
    sheet->show();
}

} // namespace

Scene routingConnectedScene()
{
    return {.name = QStringLiteral("routing-connected"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                routingSceneStudio(fixture);
                RoutingView& page = test::RoutingSetups::page(fixture, size);
                // The page may not have its rows yet when it is returned; output 0 must have one
                // before at(0) can be used.
                test::runEventsUntil([&page] { return page.rows().count(0) > 0; });
                page.rows().at(0)->armButton()->click();
                return {&fixture.mainWindow()};
            }};
}

// The first row's source picker, opened once the window shows.
QPointer<QComboBox> routingScenePicker;

Scene routingPickerScene()
{
    return {
        .name = QStringLiteral("routing-picker"),
        .ready =
            [] {
                // The pointer turns null if the combo box is destroyed, so a row that has gone
                // reads as not ready.
                if (!routingScenePicker || !routingScenePicker->isVisible())
                    return false;
                QWidget* list = routingScenePicker->view()->window();
                // The view's window() is the popup, not the main window. Each call that finds it
                // closed opens it again, so a popup that was shut meanwhile does not leave the
                // scene waiting.
                if (!list->isVisible())
                    routingScenePicker->showPopup();
                return list->isVisible();
            },
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            routingSceneStudio(fixture);
            RoutingView& page = test::RoutingSetups::page(fixture, size);
            test::runEventsUntil([&page] { return page.rows().count(0) > 0; });
            // The first combo box found in the row. Should there be none, the pointer is null and
            // ready() keeps answering false.
            routingScenePicker = page.rows().at(0)->findChild<QComboBox*>();
            return {&fixture.mainWindow()};
        },
        .check = [](const QWidget& window, const QImage& shot) -> QString {
            if (!routingScenePicker || !routingScenePicker->view()->isVisible())
                return QStringLiteral("the picker's list is not open");
            // The list on the panel colour, as the menus are.
            const QWidget* list = routingScenePicker->view()->window();
            // Takes a point in the middle of the list, three up from its height, and turns it into
            // the window's coordinates: a list 200 by 100 is sampled at its own (100, 97). The
            // shot is read at that point directly, so one image pixel is taken to be one widget
            // unit.
            const QPoint inside =
                list->mapToGlobal(QPoint(list->width() / 2, list->height() - 3)) - window.mapToGlobal(QPoint(0, 0));
            if (shot.pixelColor(inside) != Palette::panel())
                return QStringLiteral("the open list is %1, not the panel colour").arg(shot.pixelColor(inside).name());
            return QString();
        },
        .screenRegion = true};
}

Scene routingNoRouterScene()
{
    return {.name = QStringLiteral("routing-no-router"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // Cards and studio as in the other scenes, but no router port is set and nothing
                // connects.
                test::useCaptureCards(fixture);
                test::RecordingSetups::studio(fixture);
                test::RoutingSetups::page(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

// The progress is a fixed one: inputs count from zero, so input 3 is labelled CAM 4, with inputs 0
// to 2 done and captured out of 12.
Scene routingScanScene()
{
    return {
        .name = QStringLiteral("routing-scan"),
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            routingSceneStudio(fixture);
            test::RoutingSetups::page(fixture, size);
            // A run's progress as the scan publishes it after its third input.
            fixture.state().routing().thumbnailScan.set(RouterFacet::ThumbnailScan {
                .input = 3, .done = 3, .total = kRoutingSceneInputs, .label = "CAM 4", .captured = 3, .noSignal = 0});
            routingSceneSheet(fixture);
            return {&fixture.mainWindow()};
        }};
}

Scene routingScanSummaryScene()
{
    return {.name = QStringLiteral("routing-scan-summary"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                routingSceneStudio(fixture);
                test::RoutingSetups::page(fixture, size);
                // What a run that missed cameras 3 and 7 leaves.
                fixture.state().routing().lastScanSummary.set(
                    std::string("Captured 10 of 12. 2 gave nothing: CAM 3, CAM 7."));
                // Counted from zero, so 2 and 6 are the CAM 3 and CAM 7 of the text above. Text
                // and list are set separately and have to be changed together.
                fixture.state().routing().lastScanMisses.set({2, 6});
                // Opened after both values are set, because the sheet is sized once, as it is
                // made.
                routingSceneSheet(fixture);
                return {&fixture.mainWindow()};
            }};
}

} // namespace palomir::screens
