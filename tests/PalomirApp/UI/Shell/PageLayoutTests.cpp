// How the pages use the main window, read in the real window offscreen: a wide window's width
// taken up by the cards, and no text drawn below the smallest size.
#include "Core/AppState.h"
#include "Core/ContentTabs.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/EngineDevice.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Design/Font.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLayout>
#include <QPaintEngine>
#include <QTextItem>

#include <algorithm>
#include <map>
#include <set>

namespace palomir::test {
namespace {

constexpr QSize kFullHD {1920, 1080};

// Where each of a layout's shown widgets lies, in the layout's widget.
std::vector<QRect> placesIn(const QLayout& layout)
{
    std::vector<QRect> places;
    for (int i = 0; i < layout.count(); ++i)
        if (const QWidget* widget = layout.itemAt(i)->widget(); widget && widget->isVisible())
            places.push_back(widget->geometry());
    return places;
}

// The widgets' columns by left edge: each column's lowest bottom and how many lie in it.
struct Column {
    int bottom = 0;
    int cards = 0;
    int lastHeight = 0;
};
std::map<int, Column> columnsOf(const std::vector<QRect>& places)
{
    std::map<int, Column> columns;
    for (const QRect& place : places) {
        Column& column = columns[place.left()];
        ++column.cards;
        if (place.bottom() > column.bottom) {
            column.bottom = place.bottom();
            column.lastHeight = place.height();
        }
    }
    return columns;
}

class PageLayoutTest : public ::testing::Test {
protected:
    template <typename View>
    View& show(ContentTabs::Tab tab, QSize size)
    {
        ui_.state().settings().tab.set(tab);
        ui_.mainWindow(size);
        runEventsUntil([&] { return qobject_cast<View*>(ui_.content().pageHost().page()) != nullptr; });
        View* page = qobject_cast<View*>(ui_.content().pageHost().page());
        EXPECT_NE(page, nullptr);
        // Wrapped texts have their heights once the page has been laid out at its width.
        for (int turn = 0; turn < 3; ++turn) {
            runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
            ui_.mainWindow().layout()->activate();
        }
        return *page;
    }

    UIFixture ui_;
};

// The settings cards follow the camera card down the left column too, so in a full-HD window
// neither half of the page ends far above the other.
TEST_F(PageLayoutTest, SettingsCardsFillBothColumnsOfAWideWindow)
{
    ui_.seedCameras(3);
    SettingsView& page = show<SettingsView>(ContentTabs::Tab::settings, kFullHD);
    const auto columns = columnsOf(placesIn(*page.layout()));
    ASSERT_EQ(columns.size(), 2u);
    const Column& left = columns.begin()->second;
    const Column& right = columns.rbegin()->second;
    EXPECT_GE(left.cards, 2) << "a settings card below the camera card";
    EXPECT_GE(right.cards, 2);
    // Each card goes to the shorter column: the taller ends less than its last card below the other.
    const Column& taller = left.bottom > right.bottom ? left : right;
    EXPECT_LE(std::abs(left.bottom - right.bottom), taller.lastHeight);
    EXPECT_GT(page.width(), kFullHD.width() * 8 / 10) << "and the page spans the window";
}

// The programme output cards lie side by side across the page, to its right edge, at the smallest
// window and at full HD.
TEST_F(PageLayoutTest, OutputCardsSpanTheSwitcherPage)
{
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed}));
    for (const QSize size : {UIFixture::kMainWindowSize, kFullHD}) {
        SCOPED_TRACE(size.width());
        ui_.mainWindow().resize(size);
        StreamingView& page = show<StreamingView>(ContentTabs::Tab::streaming, size);
        ASSERT_TRUE(runEventsUntil([&] { return page.cardColumn() != nullptr; }));
        ui_.mainWindow().layout()->activate();
        const std::vector<QRect> cards = placesIn(*page.cardColumn()->layout());
        ASSERT_EQ(cards.size(), 4u);
        EXPECT_GE(columnsOf(cards).size(), size == kFullHD ? 3u : 2u);
        int right = 0;
        for (const QRect& card : cards)
            right = std::max(right, card.right());
        EXPECT_GE(right, page.width() - 4) << "no empty strip right of the cards";
    }
}

// With no camera selected the Control page's card fills the page, its words in the middle.
TEST_F(PageLayoutTest, TheControlPagesEmptyStateFillsThePage)
{
    for (const QSize size : {UIFixture::kMainWindowSize, kFullHD}) {
        SCOPED_TRACE(size.width());
        ui_.mainWindow().resize(size);
        CameraControlView& page = show<CameraControlView>(ContentTabs::Tab::control, size);
        const auto* card = page.findChild<PalomirCard*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->geometry(), page.rect());
    }
}

// Records the size of every text a widget tree draws.
class TextSizes : public QPaintEngine {
public:
    struct Drawn {
        QString text;
        QFont font;
    };
    std::vector<Drawn> drawn;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Shapes are of no interest (and the base's polygon calls would only call each other).
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { drawn.push_back({item.text(), item.font()}); }
    Type type() const override { return User; }
};

// No page draws a word below the smallest size at the smallest window: the tag, upper case and
// heavy at the size the design gives it, is the one text allowed below.
TEST_F(PageLayoutTest, NoPageDrawsTextBelowTheSmallestSize)
{
    ui_.seedCameras(3);
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed, SwitcherSetups::kGreen}));
    const qreal tagPixels = QFontInfo(Font::tag()).pixelSize();
    for (const ContentTabs::Tab tab : ContentTabs::allTabs) {
        SCOPED_TRACE(std::string(ContentTabs::title(tab)));
        show<QWidget>(tab, UIFixture::kMainWindowSize);
        MainWindow& window = ui_.mainWindow();
        TextSizes sizes;
        EngineDevice device(sizes, window.size());
        window.render(&device);
        ASSERT_FALSE(sizes.drawn.empty());
        std::set<QString> small;
        for (const auto& [text, font] : sizes.drawn) {
            const int pixels = QFontInfo(font).pixelSize();
            const bool tag = font.family() == Font::tag().family() && font.weight() == Font::tag().weight()
                && pixels == tagPixels && text == text.toUpper();
            if (pixels < Font::kSmallestSize && !tag && !text.trimmed().isEmpty())
                small.insert(QStringLiteral("\"%1\" at %2 px").arg(text).arg(pixels));
        }
        for (const QString& text : small)
            ADD_FAILURE() << text.toStdString();
    }
}

} // namespace
} // namespace palomir::test
