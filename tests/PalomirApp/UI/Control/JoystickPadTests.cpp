/*
 * Drags a joystick pad with synthetic pointer events and checks the knob's position against the
 * pan and tilt values that reach a recording drive. Drags go from the pointer through the pad to
 * the drive; in the other direction, values recorded in the activity monitor move the idle knob
 * without sending anything. The trace test is different: it runs this same program as a child
 * process and reads the lines written to its standard error.
 */
#include "UI/Control/JoystickPad.h"

#include "Core/PanelActivityMonitor.h"
#include "PointerEvents.h"
#include "RecordingAxisDrive.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <memory>

namespace palomir {
namespace {

using Sent = test::RecordingAxisDrive::Sent;

class JoystickPadTest : public testing::Test {
protected:
    void make(double speed, int diameter = 132)
    {
        // The default diameter of 132 gives the knob a travel of 45, which the expected positions
        // below rely on; at 42 there is no travel left.
        pad = std::make_unique<JoystickPad>(drive, activity, speed, diameter);
        pad->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pad.get()));
    }

    // Leaves the button down after one press at the centre and one move, so a test that needs the
    // drag to end has to release or hide the pad itself.
    void drag(QPointF by)
    {
        test::press(*pad, pad->centre());
        test::move(*pad, pad->centre() + by);
    }

    // The last pan and tilt sent.
    std::pair<double, double> last() const
    {
        // Relies on each update being sent as pan followed by tilt. With fewer than two values
        // sent the index wraps round and at() throws instead of reading out of range.
        const auto n = drive.sent.size();
        return {drive.sent.at(n - 2).value, drive.sent.at(n - 1).value};
    }

    test::RecordingAxisDrive drive;
    ManualMainThreadScheduler scheduler;
    // Built from the scheduler, so it has to be declared after it.
    PanelActivityMonitor activity {scheduler};
    std::unique_ptr<JoystickPad> pad;
};

TEST_F(JoystickPadTest, TheKnobStaysInItsTravelCircleAndSendsItsShareOfTheSpeed)
{
    struct Case {
        double speed;
        QPointF by;
        QPointF knob;
        double pan;
        double tilt;
    };
    // The third case is a pull of 50, from 30 and 40, cut to 45: a factor of 0.9 puts the knob at
    // (27, -36). Its shares of the travel, 0.6 and 0.8, are then multiplied by the speed of 0.5.
    // Screen y grows downwards, so pulling up gives a positive tilt and the last case, pulling
    // down, gives -1.
    const Case cases[] {
        {1, {45, 0}, {45, 0}, 1, 0},
        {1, {90, 0}, {45, 0}, 1, 0},
        {0.5, {30, -40}, {27, -36}, 0.6 * 0.5, 0.8 * 0.5},
        {1, {0, 45}, {0, 45}, 0, -1},
    };
    make(1);
    for (const auto& c : cases) {
        pad->setSpeed(c.speed);
        drag(c.by);
        EXPECT_NEAR(pad->knobPosition().x(), c.knob.x(), 1e-9);
        EXPECT_NEAR(pad->knobPosition().y(), c.knob.y(), 1e-9);
        EXPECT_NEAR(last().first, c.pan, 1e-9);
        EXPECT_NEAR(last().second, c.tilt, 1e-9);
        test::release(*pad, pad->centre() + c.by);
        EXPECT_EQ(last(), std::make_pair(0.0, 0.0));
        EXPECT_FALSE(pad->isDragging());
    }
}

TEST_F(JoystickPadTest, APressWithoutMovementSendsAStopAndShowsDriving)
{
    make(1);
    // The press is off centre on purpose: the knob's pull counts from where the pointer went down,
    // so the values are 0 and not a jump towards (20, 20).
    test::press(*pad, pad->centre() + QPointF(20, 20));
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::pan, 0}, {PTZAxis::tilt, 0}}));
    EXPECT_EQ(pad->accessibleValue(), "Driving");
    test::release(*pad, pad->centre() + QPointF(20, 20));
    EXPECT_EQ(pad->accessibleValue(), "Centred");
}

TEST_F(JoystickPadTest, OnlyThePadsCircleTakesThePointerAndLeavingTheScreenMidDragStops)
{
    make(1);
    // 66 * 0.8 is 52.8 each way, which is inside the square around the pad but about 74.7 from the
    // centre, beyond the radius of 66.
    const qreal corner = pad->diameter() / 2.0 * 0.8;
    test::press(*pad, pad->centre() + QPointF(corner, corner));
    EXPECT_TRUE(drive.sent.empty());
    // A real drag comes first, so that hiding the pad has a movement to stop.
    drag({20, 0});
    pad->hide();
    EXPECT_EQ(last(), std::make_pair(0.0, 0.0));
    EXPECT_FALSE(pad->isDragging());
}

TEST_F(JoystickPadTest, IdleTheKnobMirrorsThePanelsPanAndTilt)
{
    make(1);
    struct Case {
        double pan;
        double tilt;
        QPointF knob;
    };
    // Pan 1 and tilt 1 would put the knob at (45, -45), about 63.6 out, so it is pulled back to
    // the circle at 45 / √2, about 31.8 each way. The 0.5 case lies inside the circle and is
    // simply 0.5 * 45 = 22.5.
    const double rim = 45 / std::sqrt(2.0);
    const Case cases[] {{0.5, -0.5, {22.5, 22.5}}, {1, 1, {rim, -rim}}, {0, 0, {0, 0}}};
    for (const auto& c : cases) {
        activity.record(PTZAxis::pan, c.pan);
        activity.record(PTZAxis::tilt, c.tilt);
        // The knob does not have to be there at once, so the event loop runs until x arrives; y is
        // then expected to have arrived with it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pad->knobPosition().x() - c.knob.x()) < 1e-6; }));
        EXPECT_NEAR(pad->knobPosition().y(), c.knob.y(), 1e-6);
    }
    EXPECT_TRUE(drive.sent.empty()) << "showing the panel drives nothing";
}

TEST_F(JoystickPadTest, APadWithoutTravelSendsNothing)
{
    make(1, 42);
    drag({10, 10});
    test::release(*pad, pad->centre());
    EXPECT_TRUE(drive.sent.empty());
}

// The trace goes to this process's standard error, so a child process runs the drag.
TEST_F(JoystickPadTest, TraceWritesOneDragLinePerMovementOnlyWhenAskedFor)
{
    // Taken in the child only: it performs the drag and returns before the loop below, so the
    // child never starts a child of its own.
    if (qEnvironmentVariableIsSet("PALOMIR_JOYSTICK_TRACE_CHILD")) {
        make(1);
        drag({22.5, 0});
        test::move(*pad, pad->centre() + QPointF(45, 0));
        test::release(*pad, pad->centre());
        return;
    }
    for (const bool traced : {true, false}) {
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PALOMIR_JOYSTICK_TRACE_CHILD", "1");
        // The child inherits this process's environment, so a trace setting already present there
        // would otherwise spoil the untraced run.
        environment.remove("PALOMIR_TRACE");
        if (traced)
            environment.insert("PALOMIR_TRACE", "");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=JoystickPadTest.TraceWritesOneDragLinePerMovementOnlyWhenAskedFor"});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        QStringList drags;
        for (const auto& line : QString::fromUtf8(child.readAllStandardError()).split('\n'))
            if (line.startsWith("DRAG "))
                drags << line;
        if (!traced) {
            EXPECT_TRUE(drags.isEmpty());
            continue;
        }
        // Press, two moves and the release: four sends.
        ASSERT_EQ(drags.size(), 4) << drags.join('\n').toStdString();
        const QRegularExpression form(R"(^DRAG \d+\.\d+ pan=(-?[0-9.e+-]+)$)");
        QStringList pans;
        for (const auto& line : drags) {
            const auto match = form.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            pans << match.captured(1);
        }
        // Travel is 45, so the moves to 22.5 and 45 give 0.5 and 1, between the press and the
        // release at 0.
        EXPECT_EQ(pans, (QStringList {"0", "0.5", "1", "0"}));
        const double seconds = drags.front().section(' ', 1, 1).toDouble();
        // The first field is wall-clock seconds since the epoch. The margin of 120 s is wider than
        // the 60 s the child is given to finish.
        EXPECT_NEAR(seconds, QDateTime::currentSecsSinceEpoch(), 120.0);
    }
}

} // namespace
} // namespace palomir
