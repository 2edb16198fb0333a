#pragma once

#include "Core/AppState.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "UI/Recording/RecordingView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace palomir::test {

// The Recording page on a state on the Qt clock, with both of its clocks in the test's hands and
// the recording folder's free space set by the test. With `simulator` the DeckLink watch lists
// the capture-card simulator's inputs (emptied before and after); without, no card is listed.
class RecordingPageFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kSettleLimit {30};
    static constexpr std::int64_t kPlentyOfSpace = 500'000'000'000;

    explicit RecordingPageFixture(bool simulator);
    void SetUp() override;
    void TearDown() override;

    AppState& state() { return env_.state(); }
    CaptureRecordingFacet& capture() { return state().capture(); }
    // Builds, shows and places the page (a new one each call, as the tab does).
    RecordingView& showPage();
    void leavePage();
    RecordingView& page() { return *page_; }

    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit);
    // Waits for the next clock tick's text.
    QString nextClockText();

    // "Sim In 1" …; `refusing` lists inputs that accept no input.
    static void plugInputs(int count, std::set<int> refusing = {});
    void connectUSB(const std::string& id, const std::string& name);
    void assign(std::map<int, VideoSource> sources);
    // Assigns and waits for the DeckLink group to be ready.
    void assignAndPrepare(std::map<int, VideoSource> sources, std::size_t deckLinkDevices);
    // Asks the DeckLink watch to scan and waits for it.
    void scanCards();

    std::chrono::steady_clock::time_point hostAt(double seconds) const;
    static double hostSeconds(std::chrono::steady_clock::time_point time);

    TestAppEnvironment env_ {TestAppEnvironment::Clock::qt};
    bool simulator_;
    std::atomic<std::int64_t> freeBytes_ {kPlentyOfSpace};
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
