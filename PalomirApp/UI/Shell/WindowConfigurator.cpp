#include "UI/Shell/WindowConfigurator.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace palomir {

std::optional<QRectF> WindowConfigurator::firstShowFrame(const QRectF& visible, const QRectF& current)
{
    const QSizeF target(std::min(visible.width(), kComfortableSize.width()),
                        std::min(visible.height(), kComfortableSize.height()));
    if (current.width() >= target.width() && current.height() >= target.height())
        return std::nullopt;
    const QSizeF size(std::max(target.width(), current.width()), std::max(target.height(), current.height()));
    const QPointF origin = visible.center() - QPointF(target.width() / 2, target.height() / 2);
    return QRectF(origin, size);
}

void WindowConfigurator::scheduleFirstShowSizing(QWidget* window)
{
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
        if (window)
            sizeOnFirstShow(window);
    });
}

void WindowConfigurator::sizeOnFirstShow(QWidget* window)
{
    if (didSize_)
        return;
    didSize_ = true;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    auto sized = firstShowFrame(QRectF(screen->availableGeometry()), QRectF(frame));
    if (!sized)
        return;
    // The frame includes the window manager's decorations; the content takes what they leave.
    const QSize decorations = frame.size() - window->geometry().size();
    window->move(sized->topLeft().toPoint());
    window->resize(sized->size().toSize() - decorations);
    window->update();
}

} // namespace palomir
