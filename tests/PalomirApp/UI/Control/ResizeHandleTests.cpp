/*
 * Feeds mouse events to a resize handle and checks the distances it reports and the line it
 * paints. Events go through send(), which keeps the position inside the handle fixed and changes
 * only the screen position. columnsIn() reads the painted line back from a rendered image.
 */
#include "UI/Control/ResizeHandle.h"

#include "UI/Design/Palette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

namespace palomir {
namespace {

void send(ResizeHandle& handle, QEvent::Type type, double screenX, Qt::MouseButtons buttons)
{
    // The local point stays the same for every event, so a reported distance can come only from
    // the screen position.
    const QPointF local(ResizeHandle::kWidth / 2.0, 20);
    QMouseEvent event(type, local, QPointF(screenX, 20), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&handle, &event);
}

// How many columns of the handle's middle row are painted in `colour`.
int columnsIn(ResizeHandle& handle, const QColor& colour)
{
    const QImage image = handle.grab().toImage();
    int columns = 0;
    // The match is exact, so a column blended with its neighbour is not counted.
    for (int x = 0; x < image.width(); ++x)
        columns += QColor(image.pixel(x, image.height() / 2)).rgb() == colour.rgb() ? 1 : 0;
    return columns;
}

TEST(ResizeHandle, ReportsTheMovementSinceTheLastReportAndStartsAfreshEachDrag)
{
    ResizeHandle handle;
    handle.resize(ResizeHandle::kWidth, 200);
    QSignalSpy dragged(&handle, &ResizeHandle::dragged);

    send(handle, QEvent::MouseButtonPress, 500, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 530, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 550, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 540, Qt::LeftButton);
    EXPECT_TRUE(handle.isDragging());
    send(handle, QEvent::MouseButtonRelease, 540, Qt::NoButton);
    EXPECT_FALSE(handle.isDragging());

    send(handle, QEvent::MouseButtonPress, 100, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 90, Qt::LeftButton);
    send(handle, QEvent::MouseButtonRelease, 90, Qt::NoButton);

    // The four reports are 530 - 500, 550 - 530, 540 - 550 and 90 - 100, so press and release add
    // none. A second drag still measuring from 540 would report -450.
    ASSERT_EQ(dragged.count(), 4);
    const double expected[] {30, 20, -10, -10};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(dragged.at(i).at(0).toDouble(), expected[i]) << i;
}

TEST(ResizeHandle, TheLineIsOneLineWideAtRestAndTwoAccentWideWhileDragged)
{
    ResizeHandle handle;
    handle.resize(ResizeHandle::kWidth, 200);
    EXPECT_EQ(handle.toolTip(), "Drag to resize the camera rail");
    EXPECT_EQ(handle.cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(columnsIn(handle, Palette::line()), 1);
    EXPECT_EQ(columnsIn(handle, Palette::accent()), 0);

    // No release is sent, so the drag is still on when the image is taken.
    send(handle, QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 5, Qt::LeftButton);
    EXPECT_EQ(columnsIn(handle, Palette::accent()), 2);
}

} // namespace
} // namespace palomir
