// The Switcher page in the main window: its sources, its takes, its meter, its lifecycle and the
// page's header and empty state.
#include "SwitcherPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/SlotSetups.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/UI/AccessibilitySpy.h"
#include "TestSupport/UI/LayoutTestSupport.h"
#include "TestSupport/UI/PaintCount.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PreviewBody.h"
#include "UI/Design/PreviewPull.h"
#include "UI/Shared/IncidentLine.h"
#include "UI/Shared/SwitcherHotkeys.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/AdaptiveGrid.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SlotGrid.h"
#include "UI/Switcher/SlotTile.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/SwitcherSourceSurface.h"
#include "UI/Switcher/SwitcherView.h"
#include "UI/Switcher/WholeSecondSlider.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <set>

namespace palomir::test {
namespace {

using Kind = ProgramCompositor::Source::Kind;

TEST_F(SwitcherPageTest, TheCaptionNamesAnOverlaySlotOverTheProgramme)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    state().switcherOperations().addMediaSlot();
    state().switcherOperations().addMediaSlot();
    const auto mediaSlots = state().switcher().mediaSlots.get();
    ASSERT_GE(mediaSlots.size(), 2u);
    state().switcherOperations().setSlideRole(MediaSlot::Role::fullScreen, mediaSlots[0].index);
    state().switcherOperations().setSlideRole(MediaSlot::Role::overlay, mediaSlots[1].index);
    const std::string overlay = state().channelStatus().sourceLabel(Source::slot(mediaSlots[1].index));
    const std::string full = state().channelStatus().sourceLabel(Source::slot(mediaSlots[0].index));
    struct Case {
        Source preview;
        std::string caption;
    };
    for (const Case& c : {Case {Source::slot(mediaSlots[1].index), overlay + " over programme"},
                          Case {Source::slot(mediaSlots[0].index), full},
                          Case {Source::slot(99), state().channelStatus().sourceLabel(Source::slot(99))}}) {
        state().switcherOperations().setPreview(c.preview);
        EXPECT_EQ(SwitcherView::previewCaption(state()).toStdString(), c.caption);
        EXPECT_TRUE(settle([&] { return switcher().previewPane().caption().toStdString() == c.caption; }));
    }
}

TEST_F(SwitcherPageTest, TheSourceRowPicksTheMainSourceAndLinesSourcesUpOnly)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    QComboBox& main = switcher().mainSource();
    EXPECT_EQ(main.accessibleName(), "Main source");

    state().switcher().switcherChannels.set({});
    ASSERT_TRUE(settle([&] { return main.currentText() == "None"; }));
    emit main.activated(0);
    EXPECT_TRUE(state().switcher().switcherChannels.get().empty()) << "None changes nothing";
    ASSERT_TRUE(switcher().addSource().isVisibleTo(&switcher()));

    for (int channel : {0, 1, 2})
        state().switcherOperations().addSwitcherChannel(channel);
    ASSERT_TRUE(settle([&] { return !switcher().addSource().isVisibleTo(&switcher()); }))
        << "no Add source once every channel is in";
    const int second = main.findData(1);
    ASSERT_GE(second, 0);
    main.setCurrentIndex(second);
    emit main.activated(second);
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {1, 0, 2})) << "moved to the front";

    ASSERT_TRUE(settle([&] { return switcher().sourceGrid().items().size() == 4; }));
    const auto items = switcher().sourceGrid().items();
    auto* last = qobject_cast<SourceButton*>(items.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->source().kind, Kind::black) << "the grid ends with Black";

    SourceButton* channelButton = switcher().sourceButton(Source::channel(2));
    ASSERT_NE(channelButton, nullptr);
    for (SourceButton* button : {channelButton, last}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
        EXPECT_EQ(button->removeControl().isVisibleTo(button), button == channelButton);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_FALSE(button->removeControl().isVisibleTo(button));
    }

    const Source programme = compositor().program;
    ASSERT_NE(programme, Source::channel(2));
    QTest::mouseClick(channelButton, Qt::LeftButton, {}, channelButton->rect().center());
    EXPECT_EQ(compositor().preview, Source::channel(2));
    EXPECT_EQ(compositor().program, programme) << "a click lines up only";

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(channelButton, &enter);
    QTest::mouseClick(&channelButton->removeControl(), Qt::LeftButton);
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {1, 0}));
    EXPECT_EQ(compositor().preview, Source::black()) << "a removed source leaves the preview";
}

// Two cards' inputs whose names differ only in the card's number: at the width eight inputs leave
// each, the buttons still tell them apart by the end of their names.
TEST_F(SwitcherPageTest, NarrowSourceButtonsKeepTheEndsOfTheirNames)
{
    std::vector<std::unique_ptr<SourceButton>> buttons;
    for (const char* name : {"Simulated Card 1 Input 1", "Simulated Card 2 Input 1"}) {
        auto& button = *buttons.emplace_back(std::make_unique<SourceButton>(state(), Source::black()));
        button.setLabel(name);
        button.resize(SwitcherView::kNarrowestSourceColumn,
                      button.heightForWidth(SwitcherView::kNarrowestSourceColumn));
        ASSERT_NE(button.shownLabel(), button.text()) << "the name is too long to show whole";
    }
    EXPECT_TRUE(buttons[0]->shownLabel().endsWith("1 Input 1")) << buttons[0]->shownLabel().toStdString();
    EXPECT_TRUE(buttons[1]->shownLabel().endsWith("2 Input 1")) << buttons[1]->shownLabel().toStdString();
}

TEST_F(SwitcherPageTest, SourceButtonsTakeTheirBusColours)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    for (int channel : {0, 1, 2})
        state().switcherOperations().addSwitcherChannel(channel);
    state().switcherOperations().setPreview(Source::channel(0));
    compositor().program = Source::channel(0);
    state().switcher().noteChange();
    ASSERT_TRUE(settle([&] { return switcher().sourceButton(Source::channel(1)) != nullptr; }));
    state().switcherOperations().setPreview(Source::channel(1));
    compositor().program = Source::channel(0);
    state().switcher().noteChange();
    ASSERT_TRUE(settle([&] { return switcher().sourceButton(Source::channel(1))->isPreview(); }));

    struct Case {
        Source source;
        QColor border;
    };
    for (const Case& c : {Case {Source::channel(0), Palette::live()}, Case {Source::channel(1), Palette::ok()},
                          Case {Source::channel(2), Palette::line()}}) {
        SourceButton& button = *switcher().sourceButton(c.source);
        const QImage image = grabbed(button);
        const QColor edge = image.pixelColor(image.width() / 2, image.height() - 1);
        EXPECT_LE(colourDistance(edge, c.border), 40) << c.source.index;
    }
    state().switcherOperations().setPreview(Source::channel(0));
    ASSERT_TRUE(settle([&] { return switcher().sourceButton(Source::channel(0))->isPreview(); }));
    SourceButton& both = *switcher().sourceButton(Source::channel(0));
    EXPECT_TRUE(both.isProgram());
    const QImage image = grabbed(both);
    EXPECT_LE(colourDistance(image.pixelColor(image.width() / 2, image.height() - 1), Palette::live()), 40)
        << "both buses: red";
}

TEST_F(SwitcherPageTest, CutSwapsTheBusesAndAutoDissolvesWithinTheSetSeconds)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    state().switcherOperations().addSwitcherChannel(1);
    state().switcherOperations().setPreview(Source::channel(1));
    ASSERT_TRUE(programmeShows(red()));
    EXPECT_EQ(switcher().cutButton().toolTip(), "Switch instantly (Ctrl+K)");
    EXPECT_EQ(switcher().autoButton().toolTip(), "Dissolve over the set duration (Ctrl+J)");

    QTest::mouseClick(&switcher().cutButton(), Qt::LeftButton);
    EXPECT_EQ(compositor().program, Source::channel(1));
    EXPECT_EQ(compositor().preview, Source::channel(0));
    EXPECT_TRUE(programmeShows(green()));

    WholeSecondSlider& slider = switcher().transitionSlider();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(0, slider.height() - WholeSecondSlider::kBandHeight / 2));
    EXPECT_DOUBLE_EQ(compositor().transitionSeconds, 1);
    QTest::mouseClick(&switcher().autoButton(), Qt::LeftButton);
    EXPECT_TRUE(compositor().isTransitioning()) << "a dissolve, not a cut";
    EXPECT_EQ(compositor().program, Source::channel(1));
    ASSERT_TRUE(settle([&] { return compositor().program == Source::channel(0) && !compositor().isTransitioning(); }));
    EXPECT_TRUE(programmeShows(red()));
}

// A screen reader hears from the monitors and the source buttons what is on air and what is next,
// and of a cut, each once, however often the pictures repaint.
TEST_F(SwitcherPageTest, AScreenReaderHearsWhatIsOnAirAndEachTakeOnce)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    state().switcherOperations().addSwitcherChannel(1);
    state().switcherOperations().setPreview(Source::channel(1));
    ASSERT_TRUE(programmeShows(red()));
    ASSERT_TRUE(settle([&] {
        return switcher().sourceButton(Source::channel(0)) && switcher().sourceButton(Source::channel(1));
    }));
    const auto label = [&](int channel) {
        return QString::fromStdString(state().channelStatus().sourceLabel(Source::channel(channel)));
    };
    QWidget& programme = switcher().programmePane();
    QWidget& preview = switcher().previewPane();
    QWidget& first = *switcher().sourceButton(Source::channel(0));
    QWidget& second = *switcher().sourceButton(Source::channel(1));
    QWidget& black = *switcher().sourceButton(Source::black());
    struct Heard {
        QWidget& widget;
        QString words;
        int told;
    };
    const auto expectHeard = [](const test::AccessibilitySpy& spy, const std::vector<Heard>& table) {
        for (const Heard& row : table) {
            EXPECT_EQ(test::AccessibilitySpy::name(row.widget).toStdString(), row.words.toStdString());
            EXPECT_EQ(spy.count(&row.widget, QAccessible::NameChanged), row.told) << row.words.toStdString();
        }
    };
    for (QWidget* monitor : {&programme, &preview})
        EXPECT_EQ(test::AccessibilitySpy::role(*monitor), QAccessible::Graphic) << "a picture with its words";
    test::AccessibilitySpy spy;
    expectHeard(spy, {{programme, "Program, " + label(0) + ", on air", 0},
                      {preview, "Preview, " + label(1) + ", next", 0},
                      {first, label(0) + ", on air", 0},
                      {second, label(1) + ", next", 0},
                      {black, "Black", 0}});

    QTest::mouseClick(&switcher().cutButton(), Qt::LeftButton);
    ASSERT_TRUE(programmeShows(green()));
    QTest::qWait(200); // more pictures, more repaints: nothing more to tell
    expectHeard(spy, {{programme, "Program, " + label(1) + ", on air", 1},
                      {preview, "Preview, " + label(0) + ", next", 1},
                      {first, label(0) + ", next", 1},
                      {second, label(1) + ", on air", 1},
                      {black, "Black", 0}});

    spy.clear();
    state().switcherOperations().setPreview(Source::channel(1));
    ASSERT_TRUE(settle([&] { return switcher().previewPane().caption() == label(1); }));
    expectHeard(spy, {{programme, "Program, " + label(1) + ", on air", 0},
                      {preview, "Preview, " + label(1) + ", on air", 1},
                      {first, label(0), 1},
                      {second, label(1) + ", on air", 0}});
}

// The page seeds its buses as it is first shown; a Black the operator then chose stays through a
// visit to another page.
TEST_F(SwitcherPageTest, ShowingThePageAgainKeepsTheBlackTheOperatorChose)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    EXPECT_EQ(compositor().program, Source::channel(0)) << "seeded";
    EXPECT_EQ(compositor().preview, Source::channel(0));
    ASSERT_TRUE(programmeShows(red()));

    auto lineUpBlack = [&] {
        SourceButton* black = switcher().sourceButton(Source::black());
        ASSERT_NE(black, nullptr);
        QTest::mouseClick(black, Qt::LeftButton, {}, black->rect().center());
    };
    ASSERT_NO_FATAL_FAILURE(lineUpBlack());
    QTest::mouseClick(&switcher().cutButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(lineUpBlack());
    ASSERT_EQ(compositor().program, Source::black());
    ASSERT_EQ(compositor().preview, Source::black());

    showTab(ContentTabs::Tab::settings);
    showTab(ContentTabs::Tab::streaming);
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_EQ(compositor().preview, Source::black());
    EXPECT_TRUE(programmeShows(Qt::black));
}

// A black programme already on air (here over NDI) is not replaced by the page's first showing.
TEST_F(SwitcherPageTest, ShowingThePageLeavesABlackProgrammeOnAir)
{
    ui_.environment().ndiRuntime = true;
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed, SwitcherSetups::kGreen}));
    state().programmeOutputs().startNDIOutput();
    ASSERT_TRUE(settle([&] { return state().ndiOutput().isRunning(); }));
    SwitcherSetups::show(ui_);
    ASSERT_NE(page().switcher(), nullptr);
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_EQ(compositor().preview, Source::black());
    EXPECT_TRUE(programmeShows(Qt::black));
    state().ndiOutput().stop();
}

TEST_F(SwitcherPageTest, TheMeterPollsTheProgrammeLevelsAndStoresOnlyChanges)
{
    {
        // Black on programme and no programme sound running yet: the state reports no levels.
        ProgramMeter fresh(state());
        EXPECT_EQ(fresh.levels(), (std::vector<float> {0, 0})) << "before the first tick";
        ASSERT_EQ(compositor().program, Source::black());
        fresh.poll();
        EXPECT_EQ(fresh.levels(), (std::vector<float> {0, 0})) << "black keeps two silent bars";
        fresh.poll();
        EXPECT_EQ(fresh.levelChanges(), 0u) << "equal levels store nothing";
    }

    ASSERT_NO_FATAL_FAILURE(showWithChannels(2));
    ProgramMeter& meter = switcher().meter();
    EXPECT_TRUE(meter.isPolling());
    // Black on programme: nothing is encoded, and the meter says so rather than "On air".
    compositor().program = Source::black();
    state().programmeAudioControl().updateProgrammeAudioRouting();
    state().switcher().noteChange();
    EXPECT_TRUE(settle([&] { return meter.caption().text() == "No programme sound"; }))
        << meter.caption().text().toStdString();
    EXPECT_FALSE(meter.meter().isLive());

    compositor().program = Source::channel(0);
    state().programmeAudioControl().updateProgrammeAudioRouting();
    state().switcher().noteChange();
    ASSERT_TRUE(settle([&] {
        const auto& levels = meter.levels();
        return std::any_of(levels.begin(), levels.end(), [](float level) { return level > 0; });
    })) << "the sounding source reaches the meter";
    EXPECT_EQ(meter.meter().model().levels().size(), meter.levels().size());
    EXPECT_EQ(meter.caption().text(), "On air");
    EXPECT_TRUE(meter.meter().isLive());
}

// The meter sits over the programme's picture: a long sound-device name must not widen it.
TEST_F(SwitcherPageTest, ALongDeviceNameIsCutAtTheEndAndTheMeterKeepsItsWidth)
{
    ProgramMeter meter(state());
    const int width = meter.sizeHint().width();
    const auto name = [&](const std::string& device) {
        state().streaming().programAudioDeviceName.set(device);
        return settle([&] { return meter.captionText().startsWith(QString::fromStdString(device)); });
    };
    ASSERT_TRUE(name("Scarlett"));
    EXPECT_EQ(meter.caption().text(), "Scarlett \u2014 not running") << "a short name shows whole";
    EXPECT_EQ(meter.sizeHint().width(), width);
    ASSERT_TRUE(name("Focusrite Scarlett 18i20 USB Multichannel Audio Interface"));
    const QString shown = meter.caption().text();
    EXPECT_TRUE(shown.startsWith("Focus") && shown.endsWith(QStringLiteral("\u2026 \u2014 not running")))
        << shown.toStdString();
    EXPECT_LE(QFontMetrics(meter.caption().font()).horizontalAdvance(shown),
              ProgramMeter::kCaptionRoom - 2 * ProgramMeter::kCaptionPadding);
    EXPECT_EQ(meter.sizeHint().width(), width);
    EXPECT_EQ(meter.captionText(), "Focusrite Scarlett 18i20 USB Multichannel Audio Interface \u2014 not running");
    EXPECT_EQ(test::AccessibilitySpy::name(meter.caption()).toStdString(), meter.captionText().toStdString())
        << "heard whole";
}

TEST_F(SwitcherPageTest, LeavingOnAirKeepsTheLoopAndTheTakeKeysAndComingBackShowsTheLastFrames)
{
    ASSERT_NO_FATAL_FAILURE(showWithChannels());
    SwitcherHotkeys& hotkeys = *ui_.shell().switcherHotkeys();
    EXPECT_EQ(hotkeys.scope(), SwitcherHotkeys::Scope::full);
    ASSERT_TRUE(programmeShows(red()));

    showTab(ContentTabs::Tab::about);
    EXPECT_FALSE(state().programmeFrameLoop().isRunning());
    EXPECT_EQ(hotkeys.scope(), SwitcherHotkeys::Scope::none) << "off air: no keys";
    {
        CanvasSurface monitor(state().canvasProgram());
        EXPECT_EQ(monitor.framesShown(), 1u) << "a monitor made later shows the sink's last frame at once";
    }
    EXPECT_EQ(state().canvasProgram().view(), nullptr) << "a removed monitor leaves the sink working alone";

    showTab(ContentTabs::Tab::streaming);
    EXPECT_TRUE(state().programmeFrameLoop().isRunning());
    state().programmeOutputs().startNDIOutput();
    ASSERT_TRUE(settle([&] { return state().ndiOutput().isRunning(); }));
    showTab(ContentTabs::Tab::about);
    EXPECT_TRUE(state().programmeFrameLoop().isRunning()) << "on air, the loop runs on";
    EXPECT_EQ(hotkeys.scope(), SwitcherHotkeys::Scope::takeKeysOnly);

    showTab(ContentTabs::Tab::streaming);
    EXPECT_EQ(hotkeys.scope(), SwitcherHotkeys::Scope::full) << "the take keys are replaced";
    EXPECT_GT(switcher().programmePane().surface().framesShown(), 0u) << "the last frame at once";
    EXPECT_GT(switcher().previewPane().surface().framesShown(), 0u);
    state().ndiOutput().stop();
}

// The source buttons pull their pictures on one shared timer while the page is shown, and none
// pulls once it has gone.
TEST_F(SwitcherPageTest, SourceButtonsPullOnOneTimerOnlyWhileShown)
{
    showWithChannels();
    const auto surfaces = [this] {
        std::vector<SwitcherSourceSurface*> found;
        for (std::uint32_t channel = 0; channel < 3; ++channel)
            if (SourceButton* button = switcher().sourceButton(Source::channel(channel)))
                found.push_back(button->surface());
        return found;
    };
    for (int channel = 1; channel < 3; ++channel)
        state().switcherOperations().addSwitcherChannel(channel);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(settle([&] { return surfaces().size() == 3; }));
        ASSERT_TRUE(settle([&] {
            const auto shown = surfaces();
            return std::all_of(shown.begin(), shown.end(), [](auto* surface) { return surface->framesShown() > 0; });
        })) << "every button shows its channel";
        for (auto* surface : surfaces())
            EXPECT_TRUE(surface->isPulling());
        EXPECT_EQ(PreviewPull::runningTimers(), 1) << "three buttons, one timer";

        showTab(ContentTabs::Tab::about);
        EXPECT_EQ(PreviewPull::runningTimers(), 0) << "nothing pulls for a page gone";
        showTab(ContentTabs::Tab::streaming);
    }
}

// Whether Qt paints `widget`, an opaque one, alone when it repaints: no translucent widget lies over
// it as a sibling of it or of a parent, where Qt repaints the whole window behind it instead.
bool paintedAlone(const QWidget& widget)
{
    const QRect area(widget.mapTo(widget.window(), QPoint()), widget.size());
    for (const QWidget* at = &widget; at->parentWidget(); at = at->parentWidget()) {
        const QObjectList& siblings = at->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(at)) + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
            if (!sibling || !sibling->isVisible() || sibling->isWindow()
                || sibling->testAttribute(Qt::WA_OpaquePaintEvent))
                continue;
            QRegion covers = sibling->mask().isEmpty() ? QRegion(sibling->rect()) : sibling->mask();
            if (covers.translated(sibling->mapTo(widget.window(), QPoint())).intersects(area))
                return false;
        }
    }
    return true;
}

// A new picture repaints its view's body alone: the scrim, tag, caption and outline of each
// monitor, the programme meter's caption and the source buttons' outlines are drawn in the
// pictures' own paints, not repainted as widgets lying over them with every picture. The meter's
// bars, which follow the sound, are the one widget left over the programme's picture.
TEST_F(SwitcherPageTest, ANewPictureRepaintsOnlyItsViewsBody)
{
    showWithChannels();
    for (int channel = 1; channel < 3; ++channel)
        state().switcherOperations().addSwitcherChannel(channel);
    std::vector<SourceButton*> buttons;
    ASSERT_TRUE(settle([&] {
        buttons.clear();
        for (std::uint32_t channel = 0; channel < 3; ++channel)
            if (SourceButton* button = switcher().sourceButton(Source::channel(channel));
                button && button->surface() && button->surface()->framesShown() > 0)
                buttons.push_back(button);
        return buttons.size() == 3;
    }));
    MonitorPane& monitor = switcher().previewPane();
    MonitorPane& programme = switcher().programmePane();
    ASSERT_TRUE(settle([&] { return monitor.surface().framesShown() > 0 && programme.surface().framesShown() > 0; }));
    settle([] { return false; }, std::chrono::milliseconds(300)); // the page's first paints

    const PaintCount paints;
    const auto shownBefore = monitor.surface().framesShown();
    const auto programmeBefore = programme.surface().framesPainted();
    ASSERT_TRUE(settle([&] {
        return monitor.surface().framesShown() >= shownBefore + 10
            && programme.surface().framesPainted() >= programmeBefore + 10;
    }));
    auto isBody = [](const QWidget& widget) { return dynamic_cast<const PreviewBody*>(&widget) != nullptr; };
    // One stray repaint is allowed (a caption or a bus change); one for each picture is not.
    EXPECT_EQ(paints.paintedMoreThan(1, monitor, isBody), "");
    for (SourceButton* button : buttons)
        EXPECT_EQ(paints.paintedMoreThan(1, *button, isBody), "");
    // Over the programme: the bars, and the plain boxes holding them, which draw nothing.
    EXPECT_EQ(paints.paintedMoreThan(1, programme,
                                     [&](const QWidget& widget) {
                                         return isBody(widget) || dynamic_cast<const AudioMeter*>(&widget)
                                             || widget.metaObject() == &QWidget::staticMetaObject
                                             || &widget == &switcher().meter();
                                     }),
              "");
    const auto children = monitor.surface().findChildren<QWidget*>();
    const auto body = std::find_if(children.begin(), children.end(), [&](QWidget* child) { return isBody(*child); });
    ASSERT_NE(body, children.end());
    EXPECT_GE(paints.of(**body), 5) << "the pictures are painted";
    // The meter over the programme's picture lies in its body, not over it as a sibling.
    for (const QWidget* surface : {static_cast<const QWidget*>(&monitor.surface()),
                                   static_cast<const QWidget*>(&programme.surface())})
        for (const QWidget* child : surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (isBody(*child))
                EXPECT_TRUE(paintedAlone(*child)) << (surface == &monitor.surface() ? "preview" : "programme");
    for (SourceButton* button : buttons)
        for (const QWidget* child : button->surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (isBody(*child))
                EXPECT_TRUE(paintedAlone(*child)) << "a source button";
}

TEST_F(SwitcherPageTest, TheHeaderStaysAboveTheEmptyStateWhichStartsNoLoop)
{
    SwitcherSetups::show(ui_);
    StreamingView& shown = page();
    ASSERT_NE(shown.emptyState(), nullptr);
    EXPECT_EQ(shown.emptyState()->titleLabel()->text(), "No sources yet");
    EXPECT_EQ(shown.switcher(), nullptr);
    EXPECT_FALSE(state().programmeFrameLoop().isRunning());
    EXPECT_TRUE(shown.openControl().isVisibleTo(&shown));
    EXPECT_TRUE(shown.openMultiview().isVisibleTo(&shown));
    EXPECT_FALSE(shown.failureLine().isVisibleTo(&shown));
    EXPECT_TRUE(shown.incidentLines().empty());

    // A go-live with nothing switched on fails at once, with its sentence.
    state().streamEngine().start({}, {});
    ASSERT_EQ(state().streamEngine().state().kind, StreamEngine::State::Kind::failed);
    ASSERT_TRUE(settle([&] { return shown.failureLine().isVisibleTo(&shown); }));
    EXPECT_EQ(shown.failureLine().text().toStdString(), state().streamEngine().state().message);
    EXPECT_EQ(shown.failureLine().textFormat(), Qt::PlainText);
    EXPECT_LT(shown.failureLine().y(), shown.emptyState()->y()) << "above the empty state";

    QTest::mouseClick(&shown.openControl(), Qt::LeftButton);
    QWidget* control = ui_.shell().openedWindow("control");
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());

    // With a switcher the sentence moves beside its monitors, and back above the empty state.
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed}));
    ASSERT_TRUE(settle([&] { return shown.switcher() != nullptr; }));
    EXPECT_EQ(shown.emptyState(), nullptr);
    EXPECT_NE(shown.cardColumn(), nullptr);
    EXPECT_TRUE(shown.switcher()->noticeArea().isAncestorOf(&shown.failureLine()));
    EXPECT_TRUE(settle([&] { return shown.failureLine().isVisibleTo(&shown); }));
    state().channelSourcesControl().setChannelSources({});
    ASSERT_TRUE(settle([&] { return shown.emptyState() && shown.emptyState()->isVisibleTo(&shown); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(shown.failureLine().isVisibleTo(&shown));
    EXPECT_LT(shown.failureLine().y(), shown.emptyState()->y()) << "above the empty state again";
}

// The card's input on programme stops sending: within 2 s its programme monitor and its source
// button say "No signal" in the warning colour, and tell a screen reader so, while the preview
// monitor and the moving input's button stay clear; its pictures back, the marks go.
TEST_F(SwitcherPageTest, APictureThatStopsIsMarkedNoSignalUntilItMovesAgain)
{
    useCaptureCards(ui_);
    ASSERT_TRUE(SwitcherSetups::cardAndColouredChannels(ui_, {SwitcherSetups::kGreen}));
    SwitcherSetups::show(ui_);
    for (int channel : {0, 1})
        state().switcherOperations().addSwitcherChannel(channel);
    compositor().program = Source::channel(0);
    state().switcherOperations().setPreview(Source::channel(1));
    ASSERT_TRUE(settle([&] {
        return switcher().sourceButton(Source::channel(0)) && switcher().sourceButton(Source::channel(1))
            && !switcher().programmePane().isNoSignal();
    }));
    MonitorPane& programme = switcher().programmePane();
    SourceButton& card = *switcher().sourceButton(Source::channel(0));
    SourceButton& colour = *switcher().sourceButton(Source::channel(1));
    const auto warnIn = [](QWidget& widget, const QRect& mark) {
        return !mark.isEmpty() && containsColour(grabbed(widget).copy(mark), Palette::warn(), 8);
    };

    test::AccessibilitySpy spy;
    SimControl::set(0, {{"signal", false}});
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(settle([&] { return programme.isNoSignal() && card.isNoSignal(); }, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(2));
    EXPECT_TRUE(warnIn(programme, programme.markRect()));
    EXPECT_TRUE(warnIn(card, card.markRect()));
    EXPECT_EQ(test::spokenDescription(programme), "No signal");
    EXPECT_EQ(test::spokenDescription(card), "No signal");
    for (QWidget* told : std::initializer_list<QWidget*> {&programme, &card})
        EXPECT_EQ(spy.count(told, QAccessible::DescriptionChanged), 1) << "told once";
    EXPECT_FALSE(switcher().previewPane().isNoSignal());
    EXPECT_FALSE(colour.isNoSignal());
    EXPECT_NE(test::spokenDescription(colour), "No signal");

    SimControl::set(0, {{"signal", true}});
    EXPECT_TRUE(settle([&] { return !programme.isNoSignal() && !card.isNoSignal(); }, std::chrono::seconds(10)));
    EXPECT_NE(test::spokenDescription(programme), "No signal");
    EXPECT_FALSE(
        containsColour(grabbed(programme).copy(programme.rect().adjusted(40, 40, -40, -40)), Palette::warn(), 8));
    SimControl::reset();
}

// The page's layouts have run and the monitors are fitted to the rows they left.
bool settled(SwitcherView& switcher)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const AdaptiveGrid& sources = switcher.sourceGrid();
    return !switcher.isFitting() && !sources.items().empty()
        && sources.height() == sources.items().back()->geometry().bottom() + 1;
}

// The operator cuts without scrolling: both monitors, every source button, Cut, Auto and the lower
// third's "Put on air" lie inside the page's visible area as the page opens, with room to spare;
// also while the programme records, and while a live incident or a stream failure is said.
void expectACutNeedsNoScrolling(UIFixture& ui, QSize window, int channels = 3)
{
    const auto freeBytes = std::make_shared<std::atomic<std::int64_t>>(RecordingSetups::kPlentyOfSpace);
    RecordingSetups::useDiskSpace(ui, freeBytes);
    std::vector<SwitcherSetups::Colour> colours;
    for (int channel = 0; channel < channels; ++channel)
        colours.push_back(std::array {SwitcherSetups::kRed, SwitcherSetups::kGreen, SwitcherSetups::kBlue}[channel % 3]);
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui, colours));
    const std::int64_t lowerThird = SlotSetups::prepareSlot(ui.state(), 1, std::nullopt, MediaSlot::Role::overlay);
    StreamingView& page = SwitcherSetups::show(ui, window);
    ASSERT_NE(page.switcher(), nullptr);
    SwitcherView& switcher = *page.switcher();
    for (int channel = 1; channel < channels; ++channel)
        ui.state().switcherOperations().addSwitcherChannel(channel);
    QScrollArea& area = *ui.content().pageHost().scrollArea();
    const QWidget& viewport = *area.viewport();
    SlotTile* tile = SlotSetups::tile(ui, lowerThird);
    ASSERT_NE(tile, nullptr);
    std::vector<const QWidget*> controls {&switcher.previewPane(), &switcher.programmePane(), &switcher.cutButton(),
                                          &switcher.autoButton(), &tile->onAir()};
    ASSERT_TRUE(runEventsUntil([&] { return switcher.sourceGrid().items().size() == std::size_t(channels) + 1; }))
        << "every channel and black";
    const auto& sources = switcher.sourceGrid().items();
    controls.insert(controls.end(), sources.begin(), sources.end());
    const auto expectInView = [&] {
        // The page fits its monitors once it has heard the visible height.
        runEventsUntil([&] {
            return settled(switcher)
                && std::all_of(controls.begin(), controls.end(),
                               [&](const QWidget* c) { return bool(liesInView(*c, viewport)); });
        });
        EXPECT_EQ(area.verticalScrollBar()->value(), 0);
        int lowest = 0;
        for (const QWidget* control : controls) {
            EXPECT_TRUE(liesInView(*control, viewport));
            lowest = std::max(lowest, control->mapTo(&viewport, QPoint(0, control->height())).y());
        }
        EXPECT_LE(lowest + SwitcherGeometry::kRoomToSpare, viewport.height()) << "room to spare below";
        // The monitors still show a picture an operator can read.
        EXPECT_GE(switcher.programmePane().height(), SwitcherGeometry::kShortestBlock);
    };
    expectInView();
    const QRect programme = switcher.programmePane().geometry();
    const QPoint cut = switcher.cutButton().mapTo(&viewport, QPoint(0, 0));
    // What the page says mid-show moves nothing the operator cuts with: given a moment to move,
    // the monitors and Cut stay where they were, with every control still in view.
    const auto expectNothingMoved = [&](const char* when) {
        SCOPED_TRACE(when);
        runEventsUntil([&] { return switcher.programmePane().geometry() != programme; }, std::chrono::milliseconds(500));
        expectInView();
        EXPECT_EQ(switcher.programmePane().geometry(), programme);
        EXPECT_EQ(switcher.cutButton().mapTo(&viewport, QPoint(0, 0)), cut);
    };

    // Starting the programme recording changes the header's words.
    const ProgramRecorder& recorder = ui.state().programRecorder();
    ui.state().programmeOutputs().startProgramRecording();
    ASSERT_TRUE(runEventsUntil([&] { return recorder.isRecording() && recorder.currentFile(); }, SwitcherSetups::kSettleLimit));
    expectNothingMoved("while the programme records");

    // A filling disk lists its incident beside the monitors, in view, and later clears it.
    for (const std::int64_t free : {std::int64_t(3'000'000'000), RecordingSetups::kPlentyOfSpace}) {
        const bool listed = free < RecordingSetups::kPlentyOfSpace;
        *freeBytes = free;
        ASSERT_TRUE(runEventsUntil([&] { return page.incidentLines().empty() != listed; }, SwitcherSetups::kSettleLimit));
        expectNothingMoved(listed ? "while an incident is listed" : "once the incident has cleared");
        for (const IncidentLine* line : page.incidentLines())
            EXPECT_TRUE(liesInView(*line, viewport));
    }

    // A failed stream's sentence goes beside them too (a go-live with nothing switched on fails at once).
    ui.state().streamEngine().start({}, {});
    ASSERT_TRUE(runEventsUntil([&] { return page.failureLine().isVisible(); }, SwitcherSetups::kSettleLimit));
    expectNothingMoved("while a stream failure is said");
    EXPECT_TRUE(liesInView(page.failureLine(), viewport));
    ui.state().programRecorder().stop();
}

TEST_F(SwitcherPageTest, ACutNeedsNoScrollingInTheSmallestWindow)
{
    expectACutNeedsNoScrolling(ui_, UIFixture::kMainWindowSize);
}

TEST_F(SwitcherPageTest, ACutNeedsNoScrollingInAFullHDWindow)
{
    expectACutNeedsNoScrolling(ui_, QSize(1920, 1080));
}

// Eight inputs and black would wrap to a second row at the source buttons' usual width, pushing
// the slides below the window: the buttons narrow to keep one row.
TEST_F(SwitcherPageTest, ACutAmongEightInputsNeedsNoScrollingInTheSmallestWindow)
{
    expectACutNeedsNoScrolling(ui_, UIFixture::kMainWindowSize, 8);
}

// While the page settles, its layouts can give the view a height its rows do not fit for a moment.
// The monitors keep the fit they have in the settled page: fitted to rows squeezed or stretched
// then, they would creep back a step at a time, moving every row below them.
TEST_F(SwitcherPageTest, AViewSqueezedOrStretchedForAMomentKeepsItsMonitorsFit)
{
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed, SwitcherSetups::kGreen}));
    StreamingView& page = SwitcherSetups::show(ui_, UIFixture::kMainWindowSize);
    ASSERT_NE(page.switcher(), nullptr);
    SwitcherView& switcher = *page.switcher();
    state().switcherOperations().addSwitcherChannel(1);
    ASSERT_TRUE(runEventsUntil([&] { return switcher.sourceGrid().items().size() == 3 && settled(switcher); }));
    const int fitted = switcher.programmePane().height();
    for (const int by : {-120, 120}) {
        SCOPED_TRACE(by < 0 ? "squeezed" : "stretched");
        switcher.resize(switcher.width(), switcher.height() + by);
        std::set<int> heights;
        runEventsUntil(
            [&] {
                heights.insert(switcher.programmePane().height());
                return false;
            },
            std::chrono::milliseconds(500));
        EXPECT_EQ(heights, std::set<int> {fitted});
    }
}

// At full HD the slide row's tiles spread across the row as wide as the source row, in one row,
// also once slots are added; a tile's height does not follow its width, so the row grows no taller.
TEST_F(SwitcherPageTest, TheSlideRowSpansTheFullHDPageInOneRow)
{
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed}));
    StreamingView& page = SwitcherSetups::show(ui_, QSize(1920, 1080));
    ASSERT_NE(page.switcher(), nullptr);
    const SlotGrid& grid = SlotSetups::grid(ui_);
    const auto spans = [&](std::size_t count) {
        const auto& tiles = grid.items();
        if (tiles.size() != count || grid.width() != page.switcher()->sourceGrid().width())
            return false;
        for (const QWidget* tile : tiles)
            if (tile->y() != 0 || tile->width() != tiles.front()->width())
                return false;
        // Equal columns leave less than a pixel a column over.
        return grid.width() - (tiles.back()->geometry().right() + 1) < int(count);
    };
    ASSERT_TRUE(settle([&] { return spans(4); })) << "the slots a new show starts with";
    const int height = grid.height();
    for (int added = 0; added < 2; ++added)
        state().switcherOperations().addMediaSlot();
    EXPECT_TRUE(settle([&] { return spans(6); }));
    EXPECT_EQ(grid.height(), height);
}

} // namespace
} // namespace palomir::test
