#include "TestSupport/UI/WheelTestSupport.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace palomir::test {

void turnWheelOver(QWidget& widget, int notches)
{
    // One notch of a wheel mouse, in eighths of a degree.
    constexpr int kNotch = 120;
    QWidget* window = widget.window();
    const QPoint centre = widget.rect().center();
    QWheelEvent event(widget.mapTo(window, centre), widget.mapToGlobal(centre), QPoint(), QPoint(0, notches * kNotch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the window, as from the platform: the window finds the child under the pointer.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
}

} // namespace palomir::test
