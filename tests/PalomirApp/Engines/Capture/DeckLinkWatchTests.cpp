/*
 * Takes a DeckLinkWatch from dormant to fully active and to stopped, with the clock, the PCI bus
 * and the driver set by the test and the devices coming from a simulator. The watch looks through
 * the probes of Looks, which count its calls. The fixture moves the manual scheduler forward, then
 * pumps the main loop until the watch is no longer busy, so that a scan has landed before its
 * results are compared. Where a change arrives by notification, a second listener tells when the
 * simulator has handed it out.
 */
#include "Engines/Capture/DeckLinkWatch.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include "DeckLink/DeckLinkLibrary.h"
#include "DeckLink/DeckLinkObject.h"
#include "DeckLink/DeckLinkRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using palomir::CaptureHardware;
using palomir::DeckLinkWatch;
using palomir::ManualMainThreadScheduler;
using palomir::RecorderEngine;
using palomir::test::pumpUntil;
using palomir::test::SimControl;
using Card = CaptureHardware::Card;
using Vendor = CaptureHardware::Vendor;
using namespace std::chrono_literals;

namespace {

const Card kDeckLinkCard{Vendor::blackmagic, 0xA14B, true, "blackmagic_io"};
const Card kAJACard{Vendor::aja, 0xEB1D, false, std::nullopt};

// The watch's looks, counted: the PCI bus and the driver's presence are what the test sets, the
// devices are the simulator's.
struct Looks {
    // Guards the bus list, which the test replaces while a probe may be reading it on a worker;
    // the other fields are atomic for the same reason.
    std::mutex mutex;
    std::vector<Card> bus;
    std::atomic<bool> driver {false};
    std::atomic<int> pciLooks{0};
    std::atomic<int> deviceScans{0};

    void setBus(std::vector<Card> cards)
    {
        std::lock_guard lock(mutex);
        bus = std::move(cards);
    }

    // The probes share the count: a scan still running when a test ends outlives the test.
    static DeckLinkWatch::Probes probes(const std::shared_ptr<Looks>& looks)
    {
        return DeckLinkWatch::Probes {[looks] {
                                          ++looks->pciLooks;
                                          std::lock_guard lock(looks->mutex);
                                          return looks->bus;
                                      },
                                      [looks] {
                                          // Counted as the scan begins, so the count can rise
                                          // before the result reaches the watch. Tests settle
                                          // first and compare afterwards.
                                          ++looks->deviceScans;
                                          return RecorderEngine::scanDevices();
                                      },
                                      [looks] { return looks->driver.load(); }};
    }
};

// A second device listener of the simulator's, installed after the watch's: the simulator hands
// each notification to its listeners in order on one thread, so once this one has seen a change,
// the watch's thunk has already queued its scan request on the main thread.
class NotificationCounter final : public palomir::DeckLinkObject<palomir::IDeckLinkDeviceNotificationCallback> {
public:
    palomir::DeckLinkResult DeckLinkDeviceArrived(palomir::IDeckLink*) override { return note(); }
    palomir::DeckLinkResult DeckLinkDeviceRemoved(palomir::IDeckLink*) override { return note(); }
    // Atomic because the simulator's thread raises it while the test's thread polls it. Arrivals
    // and removals count alike.
    std::atomic<int> seen{0};

private:
    palomir::DeckLinkResult note()
    {
        ++seen;
        return palomir::kDeckLinkOK;
    }
};

// Keeps a NotificationCounter installed for its own lifetime. Devices already plugged in are
// announced on installing, so they count as changes too.
class Listener {
public:
    Listener() : discovery_(palomir::DeckLinkLibrary::shared().createDiscovery())
    {
        EXPECT_EQ(discovery_->InstallDeviceNotifications(counter_), palomir::kDeckLinkOK);
    }
    ~Listener()
    {
        // Uninstalled before the counter is released, so that the simulator has no listener to
        // call once the reference is given up.
        discovery_->UninstallDeviceNotifications();
        counter_->Release();
    }

    // Waits until this listener has seen `count` changes, then runs what the main thread has queued.
    bool waitForChanges(int count)
    {
        // The count is a total since this listener was made, not since the last wait: two arrivals
        // and one removal are waited for as 1, 2 and 3.
        bool seen = SimControl::waitFor([&] { return counter_->seen >= count; });
        // Delivers the scan request that the watch's own listener queued. This only starts the
        // scan; a test that needs its result calls settle() next.
        QCoreApplication::sendPostedEvents();
        return seen;
    }

private:
    palomir::DeckLinkRef<palomir::IDeckLinkDiscovery> discovery_;
    NotificationCounter* counter_ = new NotificationCounter;
};

// Holds one watch at a time with its clock and its counted probes. Tests set up the simulator and
// the probes first, then let watch() create the object.
class DeckLinkWatchTest : public ::testing::Test {
protected:
    void SetUp() override { SimControl::reset(); }
    void TearDown() override
    {
        // The watch goes before the simulator is reset, so the reset finds it no longer listening.
        watch_.reset();
        SimControl::reset();
    }

    // Creates the watch on first use. After watch_.reset() the next call makes a new dormant one
    // from the current looks_, which is how the loops below start each round afresh.
    DeckLinkWatch& watch()
    {
        if (!watch_)
            watch_ = std::make_unique<DeckLinkWatch>(timers_, Looks::probes(looks_));
        return *watch_;
    }

    // Lets work handed to a worker land on the main thread.
    void settle() { ASSERT_TRUE(pumpUntil([&] { return !watch().isBusy(); })); }

    // Settles once, after the whole span. A test that counts successive polls therefore moves one
    // poll at a time, letting each scan land before the next is due.
    void advance(std::chrono::milliseconds span)
    {
        timers_.advance(span);
        settle();
    }

    // Configured with DeckLink channels and started: fully active with its first scan applied.
    void startActive()
    {
        // Set before the start, so that activation and start together cost a single device scan;
        // the poll test relies on that count of 1.
        watch().setDeckLinkChannelsConfigured(true);
        watch().start();
        settle();
        // A failed ASSERT ends only this helper, and the calling test carries on.
        ASSERT_TRUE(watch().isFullyActive());
    }

    static int plugInput(const std::string& name) { return SimControl::addDevice({{"displayName", name}}); }

    std::vector<std::string> deviceNames()
    {
        std::vector<std::string> names;
        for (const auto& device : watch().devices())
            names.push_back(device.displayName);
        return names;
    }

    // Members are destroyed in reverse order, so the watch, declared last, goes before the
    // scheduler it was given.
    ManualMainThreadScheduler timers_;
    std::shared_ptr<Looks> looks_ = std::make_shared<Looks>();
    std::unique_ptr<DeckLinkWatch> watch_;
};

TEST_F(DeckLinkWatchTest, DormantLooksOnlyAtThePCIBusAndTheDriverUntilEitherWakesIt)
{
    struct Wake {
        const char* name;
        std::vector<Card> bus;
        bool driver;
    };
    // The AJA card is in both rows, and on the bus a step before the wake, to show that another
    // vendor's card leaves the watch dormant.
    const Wake wakes[] = {
        {"a Blackmagic card appears", {kAJACard, kDeckLinkCard}, false},
        {"the driver appears", {kAJACard}, true},
    };
    for (const auto& wake : wakes) {
        SCOPED_TRACE(wake.name);
        watch_.reset();
        // New counters and an empty bus for each round; probes of the previous watch keep their
        // own object alive.
        looks_ = std::make_shared<Looks>();
        watch().start();
        settle();
        // The start itself looks at the bus once, and that look already counts as the completed
        // first scan although no device scan was made.
        EXPECT_EQ(looks_->pciLooks, 1);
        EXPECT_TRUE(watch().hasCompletedFirstScan());
        EXPECT_FALSE(watch().isFullyActive());
        EXPECT_FALSE(watch().notificationsInstalled());
        EXPECT_FALSE(watch().driverPresent());

        struct Step {
            std::chrono::milliseconds after;
            std::vector<Card> bus;
            bool driver;
            int pciLooks;
            bool fullyActive;
        };
        // Each delay runs from the step before. At 59 s the count is still 1 and at 60 s it is 2,
        // so dormant checks come once a minute; the waking check is the fourth look.
        const Step steps[] = {
            {59s, {}, false, 1, false},
            {1s, {}, false, 2, false},
            {60s, {kAJACard}, false, 3, false},
            {60s, wake.bus, wake.driver, 4, true},
        };
        for (const auto& step : steps) {
            // Set before time moves, so that the check falling due within the step sees the new
            // values.
            looks_->setBus(step.bus);
            looks_->driver = step.driver;
            advance(step.after);
            // A device scan looks at the PCI bus as well, so subtracting the scans leaves the
            // dormant checks: 5 looks less 1 scan gives the 4 expected on waking.
            EXPECT_EQ(looks_->pciLooks - looks_->deviceScans, step.pciLooks);
            EXPECT_EQ(watch().isFullyActive(), step.fullyActive);
            EXPECT_EQ(watch().cards(), step.bus);
        }
        EXPECT_EQ(looks_->deviceScans, 1) << "activation scans at once";
        EXPECT_TRUE(watch().notificationsInstalled());
        // Holds in the first round too, where the driver probe still answers false: once devices
        // have been scanned, presence does not rest on that probe alone.
        EXPECT_TRUE(watch().driverPresent());
        advance(600s);
        EXPECT_EQ(looks_->pciLooks - looks_->deviceScans, 4) << "no dormant checks once fully active";
    }
}

// Card inputs need not show on the PCI bus (the simulator's never do): an installed driver is
// enough to list them at start and as they are plugged in, with no rescan.
TEST_F(DeckLinkWatchTest, AnInstalledDriverWakesTheWatchAtStartWithNoCardOnTheBus)
{
    looks_->driver = true;
    plugInput("Sim In 1");
    watch().start();
    settle();
    EXPECT_TRUE(watch().isFullyActive());
    EXPECT_TRUE(watch().notificationsInstalled());
    // Installing notifications announces the input already there: let that request land too.
    Listener listener;
    ASSERT_TRUE(listener.waitForChanges(1));
    settle();
    EXPECT_EQ(deviceNames(), std::vector<std::string> {"Sim In 1"});

    // The manual clock has not moved since the start, so no poll can find this input; only the
    // notification can lead to it.
    plugInput("Sim In 2");
    ASSERT_TRUE(listener.waitForChanges(2));
    settle();
    EXPECT_EQ(deviceNames(), (std::vector<std::string> {"Sim In 1", "Sim In 2"}));
}

TEST_F(DeckLinkWatchTest, ChannelsOrARescanWakeTheWatchAtOnce)
{
    // Plugged in once and present in both rounds, so the empty device list seen while dormant
    // shows that no device scan has run.
    plugInput("Sim In 1");
    const std::pair<const char*, std::function<void(DeckLinkWatch&)>> wakes[] = {
        {"DeckLink channels configured", [](DeckLinkWatch& w) { w.setDeckLinkChannelsConfigured(true); }},
        {"rescan", [](DeckLinkWatch& w) { w.rescan(); }},
    };
    for (const auto& [name, wake] : wakes) {
        SCOPED_TRACE(name);
        watch_.reset();
        looks_->deviceScans = 0;
        watch().start();
        settle();
        ASSERT_FALSE(watch().isFullyActive());
        EXPECT_TRUE(watch().devices().empty());

        wake(watch());
        // Checked without pumping the main loop: waking and installing the listener happen inside
        // the call, while the scan's result comes later.
        EXPECT_TRUE(watch().isFullyActive());
        EXPECT_TRUE(watch().notificationsInstalled());
        EXPECT_TRUE(watch().isBusy()) << "a scan at once";
        // Installing notifications announces the input already there: let that request land too.
        Listener listener;
        ASSERT_TRUE(listener.waitForChanges(1));
        settle();
        // Read only now because the wake and the announcement may each have led to a scan. The
        // poll is measured from whatever count that gave.
        int scans = looks_->deviceScans;
        EXPECT_EQ(deviceNames(), std::vector<std::string>{"Sim In 1"});
        EXPECT_FALSE(watch().driverVersion().empty());
        // One millisecond short of the poll and then exactly on it, which pins the interval at 2
        // s.
        advance(1999ms);
        EXPECT_EQ(looks_->deviceScans, scans);
        advance(1ms);
        EXPECT_EQ(looks_->deviceScans, scans + 1);
    }
    watch().setDeckLinkChannelsConfigured(false);
    EXPECT_TRUE(watch().isFullyActive()) << "no way back to dormant";
}

TEST_F(DeckLinkWatchTest, PollsEveryTwoSecondsForNinetySecondsThenByNotifications)
{
    // Whether the listener is accepted, and the poll interval expected once the first 90 s are
    // over.
    const std::pair<bool, std::chrono::seconds> cases[] = {{true, 300s}, {false, 10s}};
    for (auto [notifications, interval] : cases) {
        SCOPED_TRACE(notifications ? "with notifications" : "without notifications");
        watch_.reset();
        looks_->deviceScans = 0;
        // Has to come before startActive(), since the watch tries to install its listener on
        // becoming active.
        SimControl::command({{"op", "refuseListeners"}, {"value", !notifications}});
        startActive();
        EXPECT_EQ(watch().notificationsInstalled(), notifications);
        EXPECT_EQ(looks_->deviceScans, 1);
        // 45 polls at 2 s cover the 90 s, and with the first scan they make 46.
        for (int poll = 1; poll <= 45; ++poll) {
            advance(2s);
            ASSERT_EQ(looks_->deviceScans, 1 + poll) << "at " << 2 * poll << " s";
        }
        // The next scan is due one full interval after the last quick poll: still 46 a millisecond
        // before it, 47 on it, and 48 an interval later.
        advance(interval - 1ms);
        EXPECT_EQ(looks_->deviceScans, 46);
        advance(1ms);
        EXPECT_EQ(looks_->deviceScans, 47);
        advance(interval);
        EXPECT_EQ(looks_->deviceScans, 48);
        EXPECT_EQ(watch().notificationsInstalled(), notifications) << "a refused install is retried, not forced";
    }
}

TEST_F(DeckLinkWatchTest, ABurstOfDeviceChangesGivesOneOnChange)
{
    startActive();
    Listener listener;
    int onChanges = 0;
    // Attached after the first scan has been applied, so only the changes below are counted.
    watch().onChange = [&] { ++onChanges; };

    plugInput("Sim In 1");
    ASSERT_TRUE(listener.waitForChanges(1));
    settle();
    plugInput("Sim In 2");
    ASSERT_TRUE(listener.waitForChanges(2));
    settle();
    EXPECT_EQ(deviceNames(), (std::vector<std::string>{"Sim In 1", "Sim In 2"}));
    EXPECT_EQ(onChanges, 0) << "the call waits for queued main-thread work";
    // Moving the clock by nothing runs the calls that are already due. The two list changes share
    // one call, so the count goes from 0 to 1.
    timers_.advance(0ms);
    EXPECT_EQ(onChanges, 1);

    watch().rescan();
    settle();
    timers_.advance(0ms);
    EXPECT_EQ(onChanges, 1) << "an unchanged list calls nothing";

    // Index 0 is Sim In 1, the first input added. Its removal is the listener's third change.
    SimControl::command({{"op", "removeDevice"}, {"index", 0}});
    ASSERT_TRUE(listener.waitForChanges(3));
    settle();
    timers_.advance(0ms);
    EXPECT_EQ(onChanges, 2);
    EXPECT_EQ(deviceNames(), std::vector<std::string>{"Sim In 2"});
}

TEST_F(DeckLinkWatchTest, SuspendedOrPinnedNotificationsStartNoScan)
{
    startActive();
    Listener listener;
    struct Hold {
        const char* name;
        std::function<void(DeckLinkWatch&)> hold;
        std::function<void(DeckLinkWatch&)> release;
    };
    // Each row gives a way to hold scanning back and the way to let it go again; the same watch
    // goes through all three.
    const Hold holds[] = {
        {"suspended", [](DeckLinkWatch& w) { w.suspendScanning(); }, [](DeckLinkWatch& w) { w.resumeScanning(); }},
        {"pinned", [](DeckLinkWatch& w) { w.setCapturePinned(true); }, [](DeckLinkWatch& w) { w.setCapturePinned(false); }},
        {"pinned while suspended",
         [](DeckLinkWatch& w) {
             w.suspendScanning();
             w.setCapturePinned(true);
             w.setCapturePinned(false); // still suspended: starts nothing
         },
         [](DeckLinkWatch& w) { w.resumeScanning(); }},
    };
    // Runs on across the rows, because one listener serves them all and waits on totals.
    int changes = 0;
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.name);
        // Inputs plugged in by earlier rows stay, so each row compares with the count and names it
        // starts from.
        int scans = looks_->deviceScans;
        auto names = deviceNames();
        hold.hold(watch());
        plugInput(std::string("Sim In ") + hold.name);
        ASSERT_TRUE(listener.waitForChanges(++changes));
        // The wait has already run the queued request, so an idle watch here means the request
        // started no scan, not that it has yet to arrive.
        EXPECT_FALSE(watch().isBusy());
        // Ten minutes is long enough for 300 polls at 2 s, so a poll still running would show.
        advance(600s);
        EXPECT_EQ(looks_->deviceScans, scans) << "no scan and no poll";
        EXPECT_EQ(deviceNames(), names);

        hold.release(watch());
        settle();
        EXPECT_EQ(looks_->deviceScans, scans + 1) << "a scan at once";
        names.push_back(std::string("Sim In ") + hold.name);
        EXPECT_EQ(deviceNames(), names);
        advance(2s);
        EXPECT_EQ(looks_->deviceScans, scans + 2) << "and the poll again after 2 s";
    }
}

TEST_F(DeckLinkWatchTest, RescanWhilePinnedInstallsAMissingListenerButDoesNotScan)
{
    // Refused from the start, so the watch becomes active without a listener and has one left to
    // install.
    SimControl::command({{"op", "refuseListeners"}, {"value", true}});
    startActive();
    ASSERT_FALSE(watch().notificationsInstalled());
    watch().setCapturePinned(true);
    SimControl::command({{"op", "refuseListeners"}, {"value", false}});
    int scans = looks_->deviceScans;

    // Pinning holds back the scan but not the retry of the listener, so a rescan does half its
    // work here.
    watch().rescan();
    EXPECT_TRUE(watch().notificationsInstalled());
    EXPECT_FALSE(watch().isBusy());
    EXPECT_EQ(looks_->deviceScans, scans);
    // Unpinning makes up for the scan held back, exactly one.
    watch().setCapturePinned(false);
    settle();
    EXPECT_EQ(looks_->deviceScans, scans + 1);
}

TEST_F(DeckLinkWatchTest, StopEndsTimersAndNotifications)
{
    startActive();
    watch().stop();
    EXPECT_FALSE(watch().notificationsInstalled());
    EXPECT_EQ(timers_.pendingCount(), 0u);

    // Installed after the stop as the test's own witness: once it has seen the change, the idle
    // watch below shows that the notification did not reach it.
    Listener listener;
    int scans = looks_->deviceScans;
    plugInput("Sim In 1");
    ASSERT_TRUE(listener.waitForChanges(1));
    EXPECT_FALSE(watch().isBusy());
    EXPECT_EQ(looks_->deviceScans, scans);

    // A notification after the watch is gone reaches nothing.
    watch().rescan();
    // The rescan just asked for may still be under way when the watch is destroyed. The change
    // that follows must not touch the destroyed object.
    watch_.reset();
    plugInput("Sim In 2");
    ASSERT_TRUE(listener.waitForChanges(2));
}

} // namespace

// Prepare waits on this before opening the inputs: a scan that finds nothing new emits nothing,
// so the hook is the only way to know it has landed.
TEST_F(DeckLinkWatchTest, ScanSettledWaitersRunOnceTheScanInFlightLandsChangedOrNot)
{
    plugInput("Sim In 1");
    // Holds the device probe until the test opens it, so that the test decides when the scan
    // lands. Should the test end early, destroying the promise also makes the future ready, and
    // the worker is not left waiting.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto probes = Looks::probes(looks_);
    // Wraps the counted probe. Once the gate is open, wait() returns at once, so the later rescan
    // is not held up.
    probes.devices = [devices = probes.devices, opened] {
        opened.wait();
        return devices();
    };
    // Stored directly so that watch() returns this one instead of creating one with the plain
    // probes.
    watch_ = std::make_unique<DeckLinkWatch>(timers_, probes);

    int settled = 0;
    watch().whenScanSettled([&] { ++settled; });
    EXPECT_EQ(settled, 1) << "no scan in flight: at once";

    watch().setDeckLinkChannelsConfigured(true); // scans at once, held by the gate
    ASSERT_TRUE(watch().isBusy());
    int changes = 0;
    QObject::connect(&watch(), &DeckLinkWatch::changed, [&] { ++changes; });
    std::vector<std::string> order;
    watch().whenScanSettled([&] { order.push_back("first"); });
    watch().whenScanSettled([&] { order.push_back("second"); });
    // Runs whatever is queued while the gate is shut; a waiter called too early would appear in
    // the list.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(order.empty());
    gate->set_value();
    settle();
    EXPECT_EQ(order, (std::vector<std::string> {"first", "second"}));
    EXPECT_EQ(deviceNames(), std::vector<std::string> {"Sim In 1"});

    // The next scan finds the same devices: nothing is published, the waiter still runs, once.
    changes = 0;
    watch().rescan();
    ASSERT_TRUE(watch().isBusy());
    watch().whenScanSettled([&] { order.push_back("unchanged"); });
    settle();
    // Runs calls already due on the scheduler, so that a late signal would be counted before the
    // check.
    advance(0s);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(order.back(), "unchanged");
    // Two waiters from the first scan and one from the second: the earlier ones were dropped after
    // running once.
    EXPECT_EQ(order.size(), 3u);
}
