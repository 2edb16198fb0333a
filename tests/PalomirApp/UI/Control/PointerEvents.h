#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace palomir::test {

// Left-button pointer events at fractional positions (QTest rounds to whole pixels), sent straight
// to the widget as its grab would deliver them.
inline void sendPointer(QWidget& widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& widget, QPointF at) { sendPointer(widget, QEvent::MouseButtonPress, at); }
inline void move(QWidget& widget, QPointF at) { sendPointer(widget, QEvent::MouseMove, at); }
inline void release(QWidget& widget, QPointF at) { sendPointer(widget, QEvent::MouseButtonRelease, at); }

} // namespace palomir::test
