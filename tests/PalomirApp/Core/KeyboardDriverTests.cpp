// The keyboard driver fed key records directly, in virtual time.
#include "Core/KeyboardDriver.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Key = KeyboardDriver::Key;

// Virtual time whose clock can jump ahead of the timers, as when the main thread stalls.
class StallingScheduler final : public MainThreadScheduler {
public:
    // Only the reading of the clock carries the stall. Work below is queued on the plain manual
    // clock, so raising stall makes no timer fire early; the tick that fires next just sees a
    // larger elapsed time.
    Instant now() const override { return manual.now() + stall; }
    ScheduledWork after(std::chrono::nanoseconds delay, std::function<void()> work) override
    {
        return manual.after(delay, std::move(work));
    }
    ScheduledWork every(std::chrono::nanoseconds interval, std::function<void()> work) override
    {
        return manual.every(interval, std::move(work));
    }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override
    {
        manual.after(delay, context, std::move(work));
    }

    ManualMainThreadScheduler manual;
    // Zero until a test sets it, which leaves ordinary virtual time.
    std::chrono::nanoseconds stall {};
};

// The stream's default of six significant digits rounds the value, so rows can spell out a ramped
// one: 0.5 * (1 - exp(-1/7)) becomes "0.066561".
std::string keyboardTestText(PTZAxis axis, double value)
{
    std::ostringstream text;
    text << rawValue(axis) << ' ' << value;
    return text.str();
}

class KeyboardDriverTest : public ::testing::Test {
protected:
    KeyboardDriverTest()
    {
        // Enabled before the callbacks are attached, so the logs and the change count start from
        // the first key.
        driver.setEnabled(true);
        driver.onAxis = [this](PTZAxis axis, double value) {
            sent.push_back(keyboardTestText(axis, value));
            values.emplace_back(axis, value);
        };
        QObject::connect(&driver, &KeyboardDriver::changed, [this] { ++changes; });
    }

    // The arguments come in the other order from the record's last two fields, which are repeat,
    // then typing.
    bool press(Key key, bool typing = false, bool repeat = false)
    {
        return driver.handleKey({key, true, repeat, typing});
    }
    bool release(Key key) { return driver.handleKey({key, false, false, false}); }
    void tick() { scheduler.manual.advance(KeyboardDriver::kTickInterval); }
    // Nothing but the driver queues work on this scheduler, so pending work means its tick timer
    // is running.
    bool ramping() const { return scheduler.manual.pendingCount() > 0; }

    // Declared before the driver, which is built on it and reads it throughout, so it is also
    // destroyed after the driver.
    StallingScheduler scheduler;
    KeyboardDriver driver {scheduler};
    std::vector<std::string> sent;
    // The same sends as in sent, kept as numbers for comparisons that the rounded text would blur.
    std::vector<std::pair<PTZAxis, double>> values;
    int changes = 0;
};

TEST_F(KeyboardDriverTest, HeldWRampsTiltOntoItsSpeedAndReleasingRampsItToExactlyZero)
{
    ASSERT_TRUE(press(Key::w));
    EXPECT_TRUE(sent.empty()) << "the ramp sends on its ticks, not on the key";

    // The first tick also sends pan 0 and zoom 0, once: nothing was sent for them yet.
    tick();
    // Stops the test here on a wrong count, since the lines below index into the log.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "pan 0");
    EXPECT_EQ(sent[2], "zoom 0");
    // One tick has already run, so this makes 40 in all: six beyond the expected last send, to
    // show that nothing follows it.
    for (int ticks = 2; ticks <= 40; ++ticks)
        tick();
    std::vector<double> tilt;
    std::map<PTZAxis, int> sends;
    for (const auto& [axis, value] : values) {
        ++sends[axis];
        if (axis == PTZAxis::tilt)
            tilt.push_back(value);
    }
    EXPECT_EQ(sends[PTZAxis::pan], 1);
    EXPECT_EQ(sends[PTZAxis::zoom], 1);
    // Rising every tick, snapping onto 0.5 on the 34th, then nothing more and the timer stops.
    ASSERT_EQ(tilt.size(), 34u);
    // Each tick closes the same share of the remaining gap, which shrinks by exp(-1/7). After 33
    // ticks about 0.0045 of the 0.5 is left, so the curve alone would only approach the target.
    for (std::size_t i = 1; i < tilt.size(); ++i)
        EXPECT_GT(tilt[i], tilt[i - 1]) << "tick " << i + 1;
    EXPECT_LT(tilt[32], 0.5);
    // Compared exactly on purpose: the last step has to land on the target, not near it, for the
    // sends to end.
    EXPECT_EQ(tilt[33], 0.5);
    EXPECT_FALSE(ramping());

    // Dropping the rise leaves only the descent. Pan or zoom sent again at 0 would break the
    // strictly falling order checked below.
    values.clear();
    ASSERT_TRUE(release(Key::w));
    for (int ticks = 0; ticks < 40; ++ticks)
        tick();
    ASSERT_FALSE(values.empty());
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i].second, values[i - 1].second);
    EXPECT_EQ(values.back(), std::make_pair(PTZAxis::tilt, 0.0));
    EXPECT_FALSE(ramping());
    // One for the press and one for the release; the ramp's own sends do not count as changes.
    EXPECT_EQ(changes, 2);
}

TEST_F(KeyboardDriverTest, AMainThreadPauseMovesNoFurtherThanAQuarterSecondStep)
{
    press(Key::w);
    // Set after the press, so the first tick finds one second plus one tick gone by, well over the
    // longest step.
    scheduler.stall = std::chrono::seconds(1);
    tick();
    const double tau = driver.rampSeconds() / 3;
    // The ramp's time constant is a third of rampSeconds, and the step covers 1 - exp(-step /
    // constant) of the way to 0.5.
    const double quarterSecondStep = 0.5 * (1 - std::exp(-KeyboardDriver::kLongestStepSeconds / tau));
    // Index 1 is tilt, because a first send goes out in the order pan, tilt, zoom.
    EXPECT_DOUBLE_EQ(values.at(1).second, quarterSecondStep);
    EXPECT_LT(values.at(1).second, 0.45) << "a one-second step would have all but arrived";
}

// Scripts of key records, each run on a fresh enabled driver. Tokens: +k press, -k release,
// *k auto-repeat press (k: w a s d space), shift+ shift-, typing (later presses and Shift while a
// text field has the focus), disable, release-all, tick, ramp0 (no ramp, then settle()).
struct KeyScript {
    const char* name;
    const char* script;
    std::vector<std::string> log; // values sent, and each key record's answer
    std::set<Key> held;
    // How often the driver signalled changed over the whole script.
    int changes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyScript.
void PrintTo(const KeyScript& row, std::ostream* out)
{
    *out << row.name;
}

Key keyboardTestKey(const std::string& name)
{
    // Shift has no entry because it reaches the driver through handleShift. An unknown name makes
    // at() throw, which fails the test.
    static const std::map<std::string, Key> keys {
        {"w", Key::w}, {"a", Key::a}, {"s", Key::s}, {"d", Key::d}, {"space", Key::space}};
    return keys.at(name);
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class KeyScripts : public KeyboardDriverTest, public ::testing::WithParamInterface<KeyScript> {
protected:
    void run(const std::string& script)
    {
        std::istringstream tokens(script);
        bool typing = false;
        for (std::string token; tokens >> token;) {
            const char kind = token[0];
            if (token == "shift+" || token == "shift-")
                driver.handleShift(token == "shift+", typing);
            else if (token == "typing")
                typing = true;
            else if (token == "disable")
                driver.setEnabled(false);
            else if (token == "release-all")
                driver.releaseAll();
            else if (token == "tick")
                tick();
            else if (token == "ramp0") {
                driver.setRampSeconds(0);
                driver.settle();
            } else if (kind == '+' || kind == '*' || kind == '-') {
                const Key key = keyboardTestKey(token.substr(1));
                // Typing applies to presses alone; a release is passed on the same way whether or
                // not a text field has the focus.
                const bool taken = kind == '-' ? release(key) : press(key, typing, kind == '*');
                // Logged after the call returns, so values sent while the key is handled stand
                // before its answer: "ramp0 +d" gives "pan 0.5" ahead of "+d taken".
                sent.push_back(token + (taken ? " taken" : " passed"));
            } else
                FAIL() << "unknown token " << token;
        }
    }
};

TEST_P(KeyScripts, SendsAndHolds)
{
    run(GetParam().script);
    EXPECT_EQ(sent, GetParam().log);
    EXPECT_EQ(driver.held(), GetParam().held);
    EXPECT_EQ(changes, GetParam().changes);
    // Holds for every row, so a script must not end in mid-ramp: it has to cancel out, use ramp0,
    // release everything or have no key taken.
    EXPECT_FALSE(ramping());
}

// An axis is sent the first time even at 0, and after that only when its value differs: "ramp0 +d
// -d" sends three values, then "pan 0" alone. In the row that releases in mid-ramp, one tick
// covers 0.133122 of the way, giving tilt 0.5 * 0.133122 = 0.066561 and zoom 0.35 * 0.133122 =
// 0.0465927; pan is already 0 and is not sent again. Letting go of both keys there counts as one
// change, hence 3.
INSTANTIATE_TEST_SUITE_P(
    KeyboardDriver, KeyScripts,
    ::testing::Values(
        KeyScript {
            "AWithDCancels", "+a +d tick", {"+a taken", "+d taken", "pan 0", "tilt 0", "zoom 0"}, {Key::a, Key::d}, 2},
        KeyScript {"ShiftWithSpaceCancels",
                   "shift+ +space tick",
                   {"+space taken", "pan 0", "tilt 0", "zoom 0"},
                   {Key::shift, Key::space},
                   2},
        KeyScript {"NoRampSendsAtOnceBothWays",
                   "ramp0 +d -d",
                   {"pan 0.5", "tilt 0", "zoom 0", "+d taken", "pan 0", "-d taken"},
                   {},
                   2},
        KeyScript {"ShiftWithWDrivesTiltAndZoom",
                   "ramp0 shift+ +w",
                   {"pan 0", "tilt 0", "zoom 0.35", "tilt 0.5", "+w taken"},
                   {Key::w, Key::shift},
                   2},
        KeyScript {"AutoRepeatIsSwallowedAndSendsNothing",
                   "ramp0 +w *w *w",
                   {"pan 0", "tilt 0.5", "zoom 0", "+w taken", "*w taken", "*w taken"},
                   {Key::w},
                   1},
        KeyScript {"ReleaseAllWithEveryValueZeroSendsNothing",
                   "ramp0 +d -d release-all",
                   {"pan 0.5", "tilt 0", "zoom 0", "+d taken", "pan 0", "-d taken"},
                   {},
                   2},
        KeyScript {"ReleaseAllStopsHeldKeysAtOnce",
                   "+w shift+ tick release-all",
                   {"+w taken", "pan 0", "tilt 0.066561", "zoom 0.0465927", "tilt 0", "zoom 0"},
                   {},
                   3},
        KeyScript {"ReleaseAllOnAFreshDriverSendsNothing", "release-all", {}, {}, 0},
        KeyScript {"KeyTakenBeforeDisablingIsStillReleased",
                   "ramp0 +w disable -w *w",
                   {"pan 0", "tilt 0.5", "zoom 0", "+w taken", "tilt 0", "-w taken", "*w passed"},
                   {},
                   2},
        KeyScript {"DisabledDriverTakesNothing", "disable +w shift+ -w", {"+w passed", "-w passed"}, {}, 0},
        KeyScript {"TypingTakesNothingAndShiftIsNotHeld",
                   "typing +w +space shift+ -w",
                   {"+w passed", "+space passed", "-w passed"},
                   {},
                   0},
        KeyScript {"ShiftLetGoWhileTypingIsReleased",
                   "ramp0 shift+ typing shift-",
                   {"pan 0", "tilt 0", "zoom 0.35", "zoom 0"},
                   {},
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardDriverTest, StartingTwiceInstallsOnceAndStopReleasesTheKeys)
{
    int starts = 0;
    int stops = 0;
    QObject::connect(&driver, &KeyboardDriver::started, [&] { ++starts; });
    QObject::connect(&driver, &KeyboardDriver::stopped, [&] { ++stops; });
    driver.start();
    driver.start();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(driver.isStarted());

    // Without a ramp the press sends at once, so there is a moving axis for stop() to bring back
    // to 0.
    driver.setRampSeconds(0);
    press(Key::d);
    driver.stop();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(driver.held().empty());
    // The press ended its sends with zoom, so pan in last place can only come from stop().
    EXPECT_EQ(sent.back(), "pan 0");
    driver.start();
    EXPECT_EQ(starts, 2) << "a later start installs again";
}

} // namespace
} // namespace palomir
