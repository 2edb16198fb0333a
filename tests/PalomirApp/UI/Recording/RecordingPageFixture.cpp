/*
 * Runs one Recording page at a time over an application state that outlives it. The page reads
 * both of its clocks through callbacks to wall_ and host_, so a test moves time by assigning those
 * members, even while the page is shown. Texts and states then change only as events run, which is
 * what settle and nextClockText wait for. The page refers to the state, so it has to be left and
 * destroyed before the state is dropped.
 */
#include "RecordingPageFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/TransportCard.h"

namespace palomir::test {

RecordingPageFixture::RecordingPageFixture(bool simulator) : simulator_(simulator) {}

void RecordingPageFixture::SetUp()
{
    if (simulator_)
        useCaptureCards(ui_);
    RecordingSetups::useDiskSpace(ui_, freeBytes_);
}

void RecordingPageFixture::TearDown()
{
    // The page goes first, then the state, and the simulator is emptied last, when that state no
    // longer uses its inputs.
    leavePage();
    ui_.relaunch();
    if (simulator_)
        SimControl::reset();
}

void RecordingPageFixture::rebuildState()
{
    leavePage();
    ui_.relaunch();
}

RecordingView& RecordingPageFixture::showPage()
{
    leavePage();
    page_ = std::make_unique<RecordingView>(
        state(), [this] { return wall_; }, [this] { return host_; });
    page_->resize(UIFixture::kMainWindowSize);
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

// Needs a page that is shown. If no tick comes within the limit, the test fails and the sentinel
// itself is returned.
QString RecordingPageFixture::nextClockText()
{
    // Each tick sets the text; a sentinel shows when the next one has run.
    const QString sentinel = QStringLiteral("waiting");
    page_->transport()->setClockText(sentinel);
    EXPECT_TRUE(settle([&] { return page_->transport()->clock()->text() != sentinel; }));
    return page_->transport()->clock()->text();
}

void RecordingPageFixture::assign(std::map<int, VideoSource> sources)
{
    state().channelSourcesControl().setChannelSources(std::move(sources));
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
