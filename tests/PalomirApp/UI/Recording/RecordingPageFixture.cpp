#include "RecordingPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/TransportCard.h"

namespace palomir::test {

RecordingPageFixture::RecordingPageFixture(bool simulator) : simulator_(simulator) {}

void RecordingPageFixture::SetUp()
{
    if (simulator_) {
        SimControl::reset();
        env_.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    }
    env_.environment().diskProbe = [this](const std::filesystem::path&) {
        return RecordingPreflight::DiskState {true, true, freeBytes_.load()};
    };
}

void RecordingPageFixture::TearDown()
{
    leavePage();
    env_.releaseState();
    if (simulator_)
        SimControl::reset();
}

RecordingView& RecordingPageFixture::showPage()
{
    leavePage();
    page_ = std::make_unique<RecordingView>(
        state(), [this] { return wall_; }, [this] { return host_; });
    page_->resize(1280, 760);
    page_->show();
    page_->appear();
    return *page_;
}

void RecordingPageFixture::leavePage()
{
    if (page_)
        page_->leave();
    page_.reset();
}

bool RecordingPageFixture::settle(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runEventsUntil(done, limit);
}

QString RecordingPageFixture::nextClockText()
{
    // The text is set at each tick; a sentinel shows when the next one has run.
    const QString sentinel = QStringLiteral("waiting");
    page_->transport()->setClockText(sentinel);
    EXPECT_TRUE(settle([&] { return page_->transport()->clock()->text() != sentinel; }));
    return page_->transport()->clock()->text();
}

void RecordingPageFixture::plugInputs(int count, std::set<int> refusing)
{
    for (int i = 0; i < count; ++i)
        SimControl::addDevice({{"topologicalID", 1},
                               {"subDeviceIndex", i},
                               {"displayName", "Sim In " + std::to_string(i + 1)},
                               {"hasInput", !refusing.count(i)}});
}

void RecordingPageFixture::connectUSB(const std::string& id, const std::string& name)
{
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {id, name, "Acme", "UVC 1", false};
    env_.capture().connect(device);
    state().cameraInputs().refreshDevices();
}

void RecordingPageFixture::assign(std::map<int, VideoSource> sources)
{
    state().channelSourcesControl().setChannelSources(std::move(sources));
}

void RecordingPageFixture::scanCards()
{
    bool scanned = false;
    state().deckLinkWatch().rescan();
    state().deckLinkWatch().whenScanSettled([&scanned] { scanned = true; });
    ASSERT_TRUE(settle([&] { return scanned; }));
}

void RecordingPageFixture::assignAndPrepare(std::map<int, VideoSource> sources, std::size_t deckLinkDevices)
{
    capture().codec.set(RecordingCodec::proRes422LT);
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == deckLinkDevices; }));
    assign(std::move(sources));
    ASSERT_TRUE(settle([&] { return capture().recorderState.get() == PALOMIR_RECORDER_READY; }))
        << capture().recorderMessage.get();
}

std::chrono::steady_clock::time_point RecordingPageFixture::hostAt(double seconds) const
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

double RecordingPageFixture::hostSeconds(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace palomir::test
