/*
 * Drives the Recording page by hand for tests: showPage() builds it over the fixture's state, then
 * setSources() and publish() write values into that state and run the event loop, so tiles are
 * current when a test reads them. The tile accessors go through page_, so showPage() must come
 * first.
 */
#include "MultiviewPageFixture.h"

#include "Engines/Capture/ChannelTelemetry.h"
#include "TestSupport/MainLoop.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/UnlockedChannelCard.h"

#include <QCoreApplication>

namespace palomir::test {

void MultiviewPageFixture::TearDown()
{
    // A test may end without having shown the page. If there is one, it leaves and is destroyed
    // before the state it was built on is released.
    if (page_)
        page_->leave();
    page_.reset();
    ui_.environment().releaseState();
}

RecordingView& MultiviewPageFixture::showPage()
{
    page_ = std::make_unique<RecordingView>(state());
    page_->resize(kPageWidth, UIFixture::kMainWindowSize.height());
    page_->show();
    page_->appear();
    settle();
    return *page_;
}

RecordingMultiview& MultiviewPageFixture::multiview() { return *page_->multiview(); }

ChannelCard& MultiviewPageFixture::channelCard(int channel)
{
    ChannelCard* card = multiview().channelCard(channel);
    EXPECT_NE(card, nullptr) << "no capture-card tile for channel " << channel;
    return *card;
}

UnlockedChannelCard& MultiviewPageFixture::unlockedCard(int channel)
{
    UnlockedChannelCard* card = multiview().unlockedCard(channel);
    EXPECT_NE(card, nullptr) << "no unlocked tile for channel " << channel;
    return *card;
}

void MultiviewPageFixture::setSources(std::map<int, VideoSource> sources)
{
    capture().channelSources.set(std::move(sources));
    settle();
}

void MultiviewPageFixture::publish(std::vector<Snapshot> snapshots)
{
    state().channelTelemetry().update(std::move(snapshots));
    settle();
}

void MultiviewPageFixture::settle()
{
    // Two rounds: a notice can queue another (a facet change, then the page's redraw).
    for (int round = 0; round < 2; ++round)
        QCoreApplication::processEvents();
}

MultiviewPageFixture::Snapshot MultiviewPageFixture::snapshot(RecorderEngine::ChannelID id, PalomirChannelHealth health)
{
    // A full HD picture at 25 frames per second, so a test states only the channel and the health
    // it cares about.
    Snapshot made;
    made.id = id;
    made.health = health;
    made.width = 1920;
    made.height = 1080;
    made.frameRate = 25;
    return made;
}

} // namespace palomir::test
