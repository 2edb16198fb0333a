/*
 * Watches the application's events and turns Esc into clearing fullscreenChannel while one is set.
 * start() and stop() may be repeated, as installed_ records which state holds.
 */
#include "UI/Recording/FullscreenEscapeFilter.h"

#include "Core/AppState.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace palomir {

FullscreenEscapeFilter::FullscreenEscapeFilter(AppState& state, QObject* parent) : QObject(parent), state_(&state) {}

FullscreenEscapeFilter::~FullscreenEscapeFilter()
{
    stop();
}

void FullscreenEscapeFilter::start()
{
    // Without an application installed_ stays false, so a later call can still install the filter.
    if (installed_ || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void FullscreenEscapeFilter::stop()
{
    if (!installed_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
}

bool FullscreenEscapeFilter::eventFilter(QObject*, QEvent* event)
{
    const bool keyDown = event->type() == QEvent::KeyPress;
    if (!keyDown && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !state_ || !state_->capture().fullscreenChannel.get())
        return false;
    // The override is accepted so that no shortcut takes the key; the key press that follows
    // leaves full screen.
    event->accept();
    // Clearing at the override already would let the key press that follows slip through, as no
    // channel would be set by then.
    if (keyDown)
        state_->capture().fullscreenChannel.set(std::nullopt);
    return true;
}

} // namespace palomir
