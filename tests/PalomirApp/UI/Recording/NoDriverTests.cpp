// The inputs panel where no capture-card driver can be loaded: the Desktop Video notice and the
// input advice.
#include "RecordingPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "UI/Recording/DesktopVideoNotice.h"
#include "UI/Recording/InputChannelsCard.h"
#include "UI/Recording/InputNotices.h"
#include "UI/Shared/ChannelRow.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace palomir::test {
namespace {

// Takes the links the page opens.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, so "open" must match the slot below and the class
    // needs its moc output. The handler applies to the whole process, not to one page.
    LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Gives https links back to the system when the catcher leaves its scope.
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

using Card = CaptureHardware::Card;

// A fitted Blackmagic card decides the text first, with or without a camera. Otherwise the general
// text appears only while nothing can be picked: another maker's card changes nothing, and one USB
// camera hides the notice. A nullopt text stands for a hidden notice.
TEST_F(RecordingPageNoDriverTest, TheNoticeNamesAFittedCardOrNothingPickableAndHidesWhenSomethingIs)
{
    struct Case {
        const char* name;
        std::vector<Card> cards;
        bool usbCamera;
        std::optional<std::string> text;
    };
    // The simulated camera outlasts rebuildState(), so its connection is tracked and changed only
    // on a difference. Over the five cases it connects at the second, disconnects at the third and
    // connects again at the fifth.
    bool cameraConnected = false;
    for (const Case& c : std::vector<Case> {{"fitted card",
                                             {{CaptureHardware::Vendor::blackmagic, 0xA14B, false, std::nullopt}},
                                             false,
                                             InputNotices::kFittedCardText},
                                            {"fitted card and a camera",
                                             {{CaptureHardware::Vendor::blackmagic, 0xA14B, false, std::nullopt}},
                                             true,
                                             InputNotices::kFittedCardText},
                                            {"nothing pickable", {}, false, InputNotices::kGeneralText},
                                            {"another maker's card",
                                             {{CaptureHardware::Vendor::aja, 0x1, false, std::nullopt}},
                                             false,
                                             InputNotices::kGeneralText},
                                            {"a USB camera", {}, true, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        rebuildState();
        // The probe keeps its own copy of the cards because it stays installed after the loop,
        // when the case list is gone.
        env_.deckLinkProbes().cards = [cards = c.cards] { return cards; };
        if (c.usbCamera != cameraConnected) {
            if (c.usbCamera)
                connectUSB("usb-1", "Desk Cam");
            else
                env_.capture().disconnect("usb-1");
            cameraConnected = c.usbCamera;
        }
        state().cameraInputs().refreshDevices();
        // A fatal failure inside a helper returns from that helper only; the macro makes it end
        // the test too.
        ASSERT_NO_FATAL_FAILURE(scanCards());
        EXPECT_FALSE(state().deckLinkWatch().driverPresent());
        EXPECT_EQ(InputNotices::desktopVideoText(state()), c.text);
        showPage();
        InputChannelsCard& card = *page().inputChannels();
        // Asks whether the notice is hidden within the card, whatever the state of the windows
        // around it.
        EXPECT_EQ(card.notice()->isVisibleTo(&card), bool(c.text));
        if (c.text) {
            EXPECT_EQ(card.notice()->text().toStdString(), *c.text);
        }
    }
}

TEST_F(RecordingPageNoDriverTest, NothingPickableShowsTheAdviceAndNoRowsDespiteStoredAssignments)
{
    // Stores NDI "Studio" for channel 0 before the scan, so the missing rows come from having
    // nothing to pick and not from having nothing assigned.
    env_.settings().setJSON("channelSources", std::vector<std::vector<std::string>> {{"0", "ndi", "Studio"}});
    ASSERT_NO_FATAL_FAILURE(scanCards());
    ASSERT_TRUE(state().channelSourcesControl().availableSources().empty());
    showPage();
    InputChannelsCard& card = *page().inputChannels();
    EXPECT_TRUE(card.rows().empty());
    const auto advice = state().channelStatus().inputAdvice();
    ASSERT_FALSE(advice.empty());
    // Equal sizes are asserted first because the loop indexes both lists; the check before it
    // keeps the loop from passing on no lines at all.
    ASSERT_EQ(card.adviceLines().size(), advice.size());
    for (std::size_t i = 0; i < advice.size(); ++i)
        EXPECT_EQ(card.adviceLines()[i].toStdString(), advice[i]);
    ASSERT_TRUE(card.notice()->isVisibleTo(&card));
    EXPECT_EQ(card.notice()->text(), InputNotices::kGeneralText);
    EXPECT_EQ(card.notice()->toolTip(), DesktopVideoNotice::kTip);

    // Must exist before the click, or the link would go to the system's browser.
    LinkCatcher links;
    QTest::mouseClick(card.notice()->downloadLink(), Qt::LeftButton);
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened.front().toString().toStdString(), CaptureHardware::kDeckLinkSupportAddress);
}

} // namespace
} // namespace palomir::test

#include "NoDriverTests.moc"
