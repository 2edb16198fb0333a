#pragma once

#include "Core/AppState.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/UIFixture.h"
#include "UI/Recording/RecordingView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace palomir::test {

// The Recording page on the UI fixture's state (Qt clock), with both of its clocks in the test's
// hands and the recording folder's free space set by the test. With `simulator` the DeckLink
// watch lists the capture-card simulator's inputs (emptied before and after); without, no card.
class RecordingPageFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kSettleLimit = RecordingSetups::kSettleLimit;

    explicit RecordingPageFixture(bool simulator);
    void SetUp() override;
    void TearDown() override;

    AppState& state() { return ui_.state(); }
    CaptureRecordingFacet& capture() { return state().capture(); }
    // Builds, shows and places the page (a new one each call, as the tab does).
    RecordingView& showPage();
    void leavePage();
    RecordingView& page() { return *page_; }

    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit);
    // Waits for the next clock tick's text.
    QString nextClockText();

    static void plugInputs(int count, std::set<int> refusing = {}) { plugCardInputs(count, refusing); }
    void connectUSB(const std::string& id, const std::string& name) { RecordingSetups::connectUSB(ui_, id, name); }
    void assign(std::map<int, VideoSource> sources);
    // Assigns and waits for the DeckLink group to be ready.
    void assignAndPrepare(std::map<int, VideoSource> sources, std::size_t deckLinkDevices)
    {
        ASSERT_TRUE(RecordingSetups::prepareGroup(ui_, std::move(sources), deckLinkDevices))
            << capture().recorderMessage.get();
    }
    void scanCards() { ASSERT_TRUE(RecordingSetups::scanCards(ui_)); }
    // Drops the state (the page and any window) to build them afresh on the same files.
    void rebuildState();

    std::chrono::steady_clock::time_point hostAt(double seconds) const;
    static double hostSeconds(std::chrono::steady_clock::time_point time);

    UIFixture ui_;
    TestAppEnvironment& env_ = ui_.environment();
    bool simulator_;
    std::shared_ptr<std::atomic<std::int64_t>> freeBytes_ =
        std::make_shared<std::atomic<std::int64_t>>(RecordingSetups::kPlentyOfSpace);
    std::chrono::system_clock::time_point wall_ = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point host_ = std::chrono::steady_clock::now();
    std::unique_ptr<RecordingView> page_;
};

class RecordingPageTest : public RecordingPageFixture {
protected:
    RecordingPageTest() : RecordingPageFixture(true) {}
};

class RecordingPageNoDriverTest : public RecordingPageFixture {
protected:
    RecordingPageNoDriverTest() : RecordingPageFixture(false) {}
};

} // namespace palomir::test
