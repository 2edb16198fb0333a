/*
 * Drives a camera tile's picture source through its pickers and address field and checks what
 * reaches the stored camera. The first group builds a tile on its own and collects each edited
 * camera in a list; the second works in the whole Settings page, where the state also reacts to a
 * failing picture. Answers from RTSP probes, NDI discovery and video frames arrive through the
 * event loop, so tests poll with settle() before they read a result. An RTSP address and an NDI
 * source name share the camera's one streamURL, which is why changing between the two pictures
 * matters here.
 */
#include "SettingsPageFixture.h"

#include "Core/AppState.h"
#include "Engines/Capture/NDISources.h"
#include "Fixture/HomeSetups.h"
#include "Media/CameraRTSPProbe.h"
#include "Net/PalomirSocketAPI.h"
#include "PalomirApp/Core/NDIStandinSender.h"
#include "PalomirMediaCore/Feed/FeedFixtures.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/RTSPPicture.h"
#include "UI/Camera/RTSPSurface.h"
#include "UI/Design/PreviewView.h"
#include "UI/Settings/AddressField.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/CameraPictureSource.h"
#include "UI/Settings/TilePicture.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <atomic>

namespace palomir {
namespace {

using test::SettingsPageFixture;

Camera cameraAt(const std::string& host, CameraProtocol protocol, CameraVideo video = CameraVideo::builtIn())
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Cam";
    camera.host = host;
    camera.protocolKind = protocol;
    camera.video = std::move(video);
    return camera;
}

// A tile's picture source on its own, its commits counted.
class PictureSource : public SettingsPageFixture {
protected:
    // Replaces the tile of an earlier call, so a reference that call returned is dead afterwards.
    // The commits list is not emptied: a test that counts commits over several tiles clears it
    // itself or reads just the last one.
    CameraPictureSource& makeTile(const Camera& camera, int channelCount = 8)
    {
        tile_ = std::make_unique<CameraGridTile>(
            state(), camera, channelCount, [this](const Camera& edited) { commits.push_back(edited); }, [] {});
        tile_->resize(230, 700);
        tile_->setExpanded(true);
        tile_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tile_.get()));
        return *tile_->pictureSource();
    }
    // Setting the index from code does not make a QComboBox emit activated, the signal for a
    // user's choice, so it is emitted by hand. A missing entry fails the assertion and leaves this
    // helper alone; the calling test runs on.
    static void choose(QComboBox& picker, const QString& entry)
    {
        const int index = picker.findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    }
    static QStringList entries(const QComboBox& picker)
    {
        QStringList list;
        for (int index = 0; index < picker.count(); ++index)
            list << picker.itemText(index);
        return list;
    }
    NDISources& ndi() { return ui_.environment().environment().ndiSources; }
    void runNDIDiscovery()
    {
        ui_.environment().ndiRuntime = true;
        ndi().pickerActive = true;
        ndi().start();
        ASSERT_TRUE(settle([&] { return ndi().hasFinder(); }));
    }

    // Declared before tile_, so it is destroyed after the tile whose callback writes to it.
    std::vector<Camera> commits;
    std::unique_ptr<CameraGridTile> tile_;
    // The RTSP client's own play check, counted.
    std::shared_ptr<std::atomic<int>> probes_ = std::make_shared<std::atomic<int>>(0);

    PictureSource()
    {
        // The lambda holds its own share of the counter, so a check that ends after the fixture is
        // gone still has a counter to raise. It counts after the real check has returned: a count
        // of 4 means four finished checks, not four answers delivered to their tiles.
        ui_.environment().environment().rtspPlayCheck = [probes = probes_](const std::string& url,
                                                                          const std::optional<RTSPCredentials>& credentials,
                                                                          std::chrono::milliseconds timeout) {
            const bool played = CameraRTSPProbe::clientProbe()(url, credentials, timeout);
            ++*probes;
            return played;
        };
    }
};

// The entries for inputs follow the channel count: 8 channels give Input 1 to Input 8, and a count
// of 0 still gives Input 1. A camera fed by a device has no entry of its own, so the picker stands
// at index -1 until something is chosen.
TEST_F(PictureSource, EntriesFollowTheChannelCountAndADeviceChoosesNone)
{
    CameraPictureSource& eight = makeTile(cameraAt("10.0.0.5", CameraProtocol::panasonicAW));
    EXPECT_EQ(entries(*eight.picture()), (QStringList {"Built-in", "Input 1", "Input 2", "Input 3", "Input 4", "Input 5",
                                                       "Input 6", "Input 7", "Input 8", "RTSP", "NDI", "None"}));
    choose(*eight.picture(), "Input 3");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].video, CameraVideo::channel(3));

    CameraPictureSource& none = makeTile(cameraAt("10.0.0.5", CameraProtocol::panasonicAW), 0);
    EXPECT_EQ(entries(*none.picture()), (QStringList {"Built-in", "Input 1", "RTSP", "NDI", "None"}));

    CameraPictureSource& device = makeTile(cameraAt("10.0.0.5", CameraProtocol::panasonicAW, CameraVideo::device("usb-1")));
    EXPECT_EQ(device.picture()->currentIndex(), -1);
    choose(*device.picture(), "None");
    EXPECT_EQ(commits.back().video, CameraVideo::none());
}

// An address that is absent and one that is empty both count as missing and are filled from the
// protocol's pattern and the host. A stored address stays as it is, even when it differs from that
// pattern.
TEST_F(PictureSource, RTSPFillsTheProtocolsAddressAtOnceAndKeepsOneThatIsThere)
{
    struct Case {
        CameraProtocol protocol;
        std::optional<std::string> stored;
        std::string expected;
    };
    for (const Case& row : {Case {CameraProtocol::panasonicAW, std::nullopt, "rtsp://10.0.0.5/MediaInput/h264/stream_1"},
                            Case {CameraProtocol::sonyCGI, std::string(), "rtsp://10.0.0.5/video1"},
                            Case {CameraProtocol::panasonicAW, "rtsp://10.0.0.5/own", "rtsp://10.0.0.5/own"}}) {
        SCOPED_TRACE(row.expected);
        Camera camera = cameraAt("10.0.0.5", row.protocol);
        camera.streamURL = row.stored;
        CameraPictureSource& source = makeTile(camera);
        // The list outlives each row's tile; without emptying it the count of one commit would
        // hold for the first row alone.
        commits.clear();
        choose(*source.picture(), "RTSP");
        ASSERT_EQ(commits.size(), 1u);
        EXPECT_EQ(commits[0].video, CameraVideo::rtsp());
        EXPECT_EQ(commits[0].streamURL, row.expected);
        EXPECT_TRUE(source.rtspRow()->isVisible());
        EXPECT_EQ(source.rtspField()->text().toStdString(), row.expected);
    }
}

// Four tiles ask for an address, and only the first may take the answer. The others stand for an
// operator who typed, chose another picture or closed the tile in the meantime. VISCA names no
// address pattern here, so the field stays empty until a probe finds one that plays.
TEST_F(PictureSource, AVISCACameraTakesTheAddressTheProbeFindsPlayingUnlessTheOperatorMovedOn)
{
    test::GStreamerCamera peer;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(peer);
    // A camera's address is a plain host: the look-up leads its RTSP port to the peer.
    const std::string served = peer.openURL("/video1");
    // Takes the text after the last colon; stoi reads its leading digits and stops at the slash,
    // so "8554/video1" gives 8554.
    const auto peerPort = static_cast<std::uint16_t>(std::stoi(served.substr(served.rfind(':') + 1)));
    // The resolver ignores the host and port it is asked for and sends each look-up to the peer's
    // loopback port.
    PalomirSocketAPI::setResolver([peerPort](const std::string&, std::uint16_t, std::int32_t, std::int32_t, bool) {
        return std::vector<PalomirSocketAddress> {test::loopbackAddress(peerPort)};
    });
    // A shared_ptr runs its deleter even when it holds null, so the resolver is put back on every
    // way out of the test, a failed assertion's early return included.
    const std::shared_ptr<void> lookUpRestored(nullptr, [](void*) { PalomirSocketAPI::setResolver({}); });
    const std::string host = "camera.test";
    const std::string playing = "rtsp://" + host + "/video1";

    CameraPictureSource& source = makeTile(cameraAt(host, CameraProtocol::viscaIP));
    choose(*source.picture(), "RTSP");
    // No events have run since the choice, so an answer could not have been delivered yet.
    EXPECT_EQ(source.rtspField()->text(), "") << "nothing until the probe answers";
    ASSERT_TRUE(settle([&] { return !commits.empty() && commits.back().streamURL == playing; }));
    EXPECT_EQ(source.rtspField()->text().toStdString(), playing);

    // An address typed first wins, finished or not when the answer comes.
    CameraPictureSource& typed = makeTile(cameraAt(host, CameraProtocol::viscaIP));
    choose(*typed.picture(), "RTSP");
    // No Return follows, so the text is still unfinished when the probe's answer comes.
    QTest::keyClicks(typed.rtspField(), "rtsp://mine");
    // Another picture chosen first wins too.
    auto switched = std::make_unique<CameraGridTile>(state(), cameraAt(host, CameraProtocol::viscaIP), 8,
                                                     [](const Camera&) {}, [] {});
    choose(*switched->pictureSource()->picture(), "RTSP");
    choose(*switched->pictureSource()->picture(), "None");
    // A tile closed before the answer takes none.
    {
        auto closed = std::make_unique<CameraGridTile>(state(), cameraAt(host, CameraProtocol::viscaIP), 8,
                                                       [](const Camera&) {}, [] {});
        choose(*closed->pictureSource()->picture(), "RTSP");
    }
    // Every probe has answered once four plays were checked; their answers are queued behind.
    ASSERT_TRUE(settle([&] { return *probes_ >= 4; }));
    // Runs the event loop long enough for the queued answers to arrive. Without it the checks
    // below could pass merely because no answer had been delivered.
    QTest::qWait(200);
    EXPECT_EQ(typed.rtspField()->text(), "rtsp://mine");
    // Return commits the typed text, which shows that the answer left both the field and the later
    // draft alone.
    QTest::keyClick(typed.rtspField(), Qt::Key_Return);
    EXPECT_EQ(tile_->draft().streamURL, "rtsp://mine");
    EXPECT_EQ(switched->draft().video, CameraVideo::none());
    EXPECT_FALSE(switched->draft().streamURL.has_value());
}

TEST_F(PictureSource, ChoosingAnNDISourceTakesItsHostOnlyForACameraWithoutARealOne)
{
    ASSERT_TRUE(palomirndi_available());
    auto sender = test::ndiStandinSender("Studio (Cam 7)", "10.0.0.7:5961");
    // Discovery has to run and list the sender before a tile's picker can offer its name.
    runNDIDiscovery();
    ASSERT_TRUE(settle([&] { return !ndi().names().empty(); }));
    struct Case {
        std::string host;
        std::string expected;
    };
    for (const Case& row : {Case {"192.168.0.10", "10.0.0.7"}, Case {"", "10.0.0.7"}, Case {"studio cam", "10.0.0.7"},
                            Case {"10.0.0.9", "10.0.0.9"}}) {
        SCOPED_TRACE(row.host);
        CameraPictureSource& source = makeTile(cameraAt(row.host, CameraProtocol::panasonicAW, CameraVideo::ndi()));
        ASSERT_TRUE(source.ndiRow()->isVisible());
        EXPECT_FALSE(source.rtspRow()->isVisible());
        EXPECT_EQ(source.ndiPicker()->itemText(0), "Choose a source");
        EXPECT_TRUE(source.ndiPicker()->isEnabled());
        choose(*source.ndiPicker(), "Studio (Cam 7)");
        EXPECT_EQ(commits.back().streamURL, "Studio (Cam 7)");
        EXPECT_EQ(commits.back().host, row.expected);
        // Going back to the first entry stores an empty string rather than removing the value. The
        // comparison with "" would fail on an absent one.
        choose(*source.ndiPicker(), "Choose a source");
        EXPECT_EQ(commits.back().streamURL, "") << "the first entry stores the empty name";
    }
    ndi().pauseForLive();
}

// One streamURL serves both pictures, so changing the picture carries the text across unchanged.
// The NDI picker shows whatever is stored, a source nobody announces or even an RTSP address,
// instead of silently dropping it.
TEST_F(PictureSource, AVanishedSourceStaysChosenAndRTSPAndNDIShareTheAddress)
{
    Camera camera = cameraAt("10.0.0.9", CameraProtocol::panasonicAW, CameraVideo::ndi());
    camera.streamURL = "Gone (Cam 2)";
    CameraPictureSource& source = makeTile(camera);
    EXPECT_EQ(source.ndiPicker()->currentText(), "Gone (Cam 2)");

    choose(*source.picture(), "RTSP");
    EXPECT_EQ(commits.back().streamURL, "Gone (Cam 2)") << "an address is there, so nothing is filled";
    EXPECT_EQ(source.rtspField()->text(), "Gone (Cam 2)");
    // The field still holds the NDI name; it is cleared first, since typed keys would otherwise be
    // added to that text.
    source.rtspField()->clear();
    QTest::keyClicks(source.rtspField(), "rtsp://10.0.0.9/x");
    QTest::keyClick(source.rtspField(), Qt::Key_Return);
    choose(*source.picture(), "NDI");
    EXPECT_EQ(commits.back().streamURL, "rtsp://10.0.0.9/x");
    EXPECT_EQ(source.ndiPicker()->currentText(), "rtsp://10.0.0.9/x");
}

// Only a count of exactly 1 takes the singular "source", so 0 reads "0 NDI sources".
TEST_F(PictureSource, TheNDIPickersTooltipCountsSourcesAndChecks)
{
    EXPECT_EQ(CameraPictureSource::ndiHelp(true, 1, 4), "1 NDI source found · 4 checks");
    EXPECT_EQ(CameraPictureSource::ndiHelp(true, 0, 0), "0 NDI sources found · 0 checks");
    EXPECT_EQ(CameraPictureSource::ndiHelp(true, 3, 12), "3 NDI sources found · 12 checks");
    CameraPictureSource& source = makeTile(cameraAt("10.0.0.9", CameraProtocol::panasonicAW, CameraVideo::ndi()));
    // Compared with the live counts of the discovery object rather than fixed numbers, so the
    // check does not depend on how many refreshes have run.
    EXPECT_EQ(source.ndiPicker()->toolTip(),
              CameraPictureSource::ndiHelp(true, ndi().names().size(), ndi().refreshes()));
}

// A screen reader hears each picker's and the address field's help as words, never the markup its
// tooltip is written in: the RTSP template's placeholder is said as "the camera's address".
TEST_F(PictureSource, EachHelpIsHeardAsWordsWithoutMarkup)
{
    CameraPictureSource& source = makeTile(cameraAt("10.0.0.9", CameraProtocol::panasonicAW, CameraVideo::rtsp()));
    struct Heard {
        QWidget* widget;
        const char* words;
    };
    for (const Heard& row : {Heard {source.picture(), "Built-in suits Panasonic and Sony."},
                             Heard {source.rtspField(), "Panasonic AW uses rtsp://, then the camera's address, then "
                                                        "/MediaInput/h264/stream_1"},
                             Heard {source.ndiPicker(), "NDI"}}) {
        const QString description = test::spokenDescription(*row.widget);
        EXPECT_TRUE(description.contains(QString::fromUtf8(row.words))) << description.toStdString();
        // Entities are looked for beside the bare brackets, because removing tags alone would
        // leave an escaped placeholder to be read out as "&lt;".
        for (const char* markup : {"<", ">", "&lt;", "&gt;", "&amp;"})
            EXPECT_FALSE(description.contains(QString::fromUtf8(markup))) << description.toStdString();
    }
}

// The Settings page over Panasonic cameras that serve their own picture and run no RTSP server at
// their usual RTSP address: the address filled in on choosing RTSP fails at once, and the state
// falls back from a failing RTSP picture to a camera's own one unless the operator chose RTSP.
class ChoosingRTSP : public SettingsPageFixture {
protected:
    // A real pick from a closed list: a click on the entry in the opened list, the entry's name
    // typed, or Down pressed until the entry is chosen.
    enum class Pick { click, typing, arrowKeys };

    // The camera needs a picture of its own to serve; otherwise falling back to it would not be a
    // real alternative to the failing RTSP address.
    ChoosingRTSP() { own.serveSnapshot(test::asText(test::flatJpeg(64, 36, 40, 160, 40))); }

    static void pick(QComboBox& list, Pick how, const QString& entry)
    {
        switch (how) {
        case Pick::click: {
            QTest::mouseClick(&list, Qt::LeftButton);
            QAbstractItemView& items = *list.view();
            ASSERT_TRUE(test::runEventsUntil([&] { return items.isVisible(); }));
            // visualRect() answers in the viewport's coordinates, so both mouse events go to the
            // viewport and not to the view around it.
            const QPoint centre = items.visualRect(items.model()->index(list.findText(entry), 0)).center();
            QTest::mouseMove(items.viewport(), centre);
            QTest::mouseClick(items.viewport(), Qt::LeftButton, {}, centre);
            break;
        }
        case Pick::typing:
            QTest::keyClicks(&list, entry);
            break;
        case Pick::arrowKeys:
            // The count bounds the loop, so a missing entry ends it instead of pressing for ever.
            // In an eight-channel list RTSP has index 9, which takes nine presses from Built-in
            // and passes over each input on the way.
            for (int step = 0; step < list.count() && list.currentText() != entry; ++step)
                QTest::keyClick(&list, Qt::Key_Down);
            break;
        }
    }

    // Until the state has dealt with the failing RTSP picture (marked the camera without signal, or
    // switched it to its own picture) and the tile shows the camera as the state then holds it.
    bool failureHandled(const CameraGridTile& tile)
    {
        const UUID id = tile.camera().id;
        // Accepts both outcomes, lost signal and fallback, so that a wrong fallback shows up in
        // the caller's checks and not as a timeout. Comparing the draft with the stored camera
        // keeps the caller from reading a tile that has not caught up. The camera must still be in
        // the list, as the result of camera(id) is dereferenced unchecked.
        return settle([&] {
            const bool handled =
                state().cameras().camerasWithoutSignal.get().count(id) != 0 || camera(id)->video.isBuiltIn();
            return handled && tile.draft() == *camera(id);
        });
    }

    // Whether the view shows the RTSP picture, its frames changing and no message over them.
    bool playsChangingPictures(const CameraFeedView& view)
    {
        // Keeps the first frame and waits for one whose pixels differ, so a single frozen frame
        // does not pass. The picture is fetched anew on each poll because the view may change it
        // meanwhile. QImage shares its data until written to, which keeps the copy intact when the
        // shown image changes.
        QImage first;
        return settle([&] {
            const auto* rtsp = qobject_cast<const RTSPPicture*>(view.picture());
            if (!rtsp || !rtsp->surface() || rtsp->message() || rtsp->surface()->preview().framesShown() == 0)
                return false;
            const QImage& shown = rtsp->surface()->preview().image();
            if (first.isNull())
                first = shown;
            return shown != first;
        });
    }

    // The camera's picture the page shows (its tile's; a hidden camera's view is not shown).
    static const CameraFeedView* shownFeed(const QWidget& page, const UUID& id)
    {
        // A page can hold more than one view for the same camera, so matching the id is not enough
        // and visibility decides. Null means that no view is shown yet, which callers can poll on.
        for (const auto* feed : page.findChildren<const CameraFeedView*>())
            if (feed->camera().id == id && feed->isVisible())
                return feed;
        return nullptr;
    }

    test::FakeAWCamera own;
};

TEST_F(ChoosingRTSP, ByClickTypingOrArrowKeysKeepsRTSPThoughItsFilledInAddressFails)
{
    const std::pair<Pick, const char*> ways[] = {{Pick::click, "click"}, {Pick::typing, "typing"},
                                                 {Pick::arrowKeys, "arrow keys"}};
    std::vector<Camera> listed;
    for (const auto& way : ways)
        listed.push_back(own.record(way.second));
    state().setCameras(listed);
    showPage();
    for (std::size_t index = 0; index < listed.size(); ++index) {
        SCOPED_TRACE(ways[index].second);
        const UUID id = listed[index].id;
        CameraGridTile& tile = openTile(index);
        CameraPictureSource& source = *tile.pictureSource();
        pick(*source.picture(), ways[index].first, "RTSP");
        ASSERT_TRUE(failureHandled(tile));

        EXPECT_EQ(camera(id)->video.description(), "rtsp");
        EXPECT_EQ(camera(id)->streamURL, "rtsp://127.0.0.1/MediaInput/h264/stream_1");
        EXPECT_EQ(source.picture()->currentText().toStdString(), "RTSP");
        EXPECT_TRUE(source.rtspRow()->isVisible());
        EXPECT_EQ(source.rtspField()->text().toStdString(), "rtsp://127.0.0.1/MediaInput/h264/stream_1");
        // The cast gives null if the tile had gone over to another kind of picture, so it also
        // proves that RTSP is still the one on show.
        const auto* rtsp = qobject_cast<const RTSPPicture*>(tile.picture()->feed()->picture());
        ASSERT_TRUE(rtsp);
        ASSERT_TRUE(rtsp->message());
        EXPECT_NE(*rtsp->message(), "Connecting…") << "the tile says why there is no picture";
    }
}

// Continues from the failed address: a working one typed over it must replace the error with
// moving pictures, first in the tile and then in the same camera's view on the home page.
TEST_F(ChoosingRTSP, TheAddressTypedThenPlaysInTheTileAndOnTheHomePage)
{
    test::GStreamerCamera peer;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(peer);
    const Camera lectern = own.record("Lectern");
    state().setCameras({lectern});
    showPage();
    CameraGridTile& tile = openTile();
    CameraPictureSource& source = *tile.pictureSource();
    pick(*source.picture(), Pick::click, "RTSP");
    ASSERT_TRUE(failureHandled(tile));
    ASSERT_TRUE(source.rtspField()->isVisible());

    const std::string address = peer.openURL("/MediaInput/h264/stream_1");
    // With the whole text selected, the first typed key replaces the failing address instead of
    // adding to it.
    source.rtspField()->selectAll();
    QTest::keyClicks(source.rtspField(), QString::fromStdString(address));
    QTest::keyClick(source.rtspField(), Qt::Key_Return);
    EXPECT_EQ(camera(lectern.id)->video.description(), "rtsp");
    EXPECT_EQ(camera(lectern.id)->streamURL, address);
    EXPECT_TRUE(playsChangingPictures(*tile.picture()->feed()));

    test::homePage(ui_);
    const CameraFeedView* homeTile = nullptr;
    // The view is looked up again on each poll and kept by the assignment inside the condition, as
    // it may not be visible right after the page change.
    ASSERT_TRUE(settle([&] { return (homeTile = shownFeed(*ui_.content().pageHost().page(), lectern.id)) != nullptr; }));
    EXPECT_TRUE(playsChangingPictures(*homeTile));
}

} // namespace
} // namespace palomir
