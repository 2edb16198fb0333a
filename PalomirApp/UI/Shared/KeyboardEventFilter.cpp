#include "UI/Shared/KeyboardEventFilter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace palomir {

KeyboardEventFilter::KeyboardEventFilter(KeyboardDriver& driver, QObject* parent) : QObject(parent), driver_(&driver)
{
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(kRepeatPairMs);
    connect(&releaseTimer_, &QTimer::timeout, this, &KeyboardEventFilter::letGoWaitingRelease);
    connect(&driver, &KeyboardDriver::started, this, &KeyboardEventFilter::install);
    connect(&driver, &KeyboardDriver::stopped, this, &KeyboardEventFilter::remove);
    if (driver.isStarted())
        install();
}

KeyboardEventFilter::~KeyboardEventFilter()
{
    remove();
}

void KeyboardEventFilter::install()
{
    if (installed_)
        return;
    installed_ = true;
    qApp->installEventFilter(this);
    observers_ << connect(qApp, &QGuiApplication::applicationStateChanged, this,
                          &KeyboardEventFilter::applicationStateChanged);
    observers_ << connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardEventFilter::focusWindowChanged);
}

void KeyboardEventFilter::remove()
{
    if (!installed_)
        return;
    installed_ = false;
    letGoWaitingRelease();
    qApp->removeEventFilter(this);
    for (const auto& observer : std::as_const(observers_))
        disconnect(observer);
    observers_.clear();
}

void KeyboardEventFilter::applicationStateChanged(Qt::ApplicationState state)
{
    // A release still waiting for its repeat finds its key let go already and does nothing.
    if (state != Qt::ApplicationActive && driver_)
        driver_->releaseAll();
}

void KeyboardEventFilter::focusWindowChanged()
{
    if (driver_)
        driver_->releaseAll();
}

std::optional<KeyboardDriver::Key> KeyboardEventFilter::driveKey(int qtKey)
{
    // key() follows the keyboard layout, and stays the letter's with Shift or Ctrl held.
    switch (qtKey) {
    case Qt::Key_Space:
        return KeyboardDriver::Key::space;
    case Qt::Key_W:
        return KeyboardDriver::Key::w;
    case Qt::Key_A:
        return KeyboardDriver::Key::a;
    case Qt::Key_S:
        return KeyboardDriver::Key::s;
    case Qt::Key_D:
        return KeyboardDriver::Key::d;
    default:
        return std::nullopt;
    }
}

bool KeyboardEventFilter::textFieldFocused()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus);
}

bool KeyboardEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!driver_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return overrideShortcut(static_cast<QKeyEvent&>(*event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(static_cast<QKeyEvent&>(*event));
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool KeyboardEventFilter::isShortcutChord(const QKeyEvent& event)
{
    return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

// A press the driver takes is claimed before shortcuts are matched, so no action bound to the
// plain key fires as the camera drives.
bool KeyboardEventFilter::overrideShortcut(QKeyEvent& event)
{
    if (!driveKey(event.key()) || isShortcutChord(event) || !driver_->takesPresses(textFieldFocused()))
        return false;
    event.accept();
    return true;
}

bool KeyboardEventFilter::filterKey(QKeyEvent& event)
{
    const bool isPress = event.type() == QEvent::KeyPress;
    if (event.key() == Qt::Key_Shift) {
        // Followed from the key itself: X11 may report the modifier state from before the event.
        // Modifier changes are always passed on.
        if (!event.isAutoRepeat() && !(isPress && isShortcutChord(event)))
            driver_->handleShift(isPress, textFieldFocused());
        return false;
    }
    const auto key = driveKey(event.key());
    if (!key)
        return false;
    if (!isPress && event.isAutoRepeat()) {
        // X11 sends a release before each repeated press of a held key; handing it on would let the
        // key go and flicker the drive. The pair is swallowed like the repeated press.
        return driver_->held().contains(*key);
    }
    bool autoRepeat = event.isAutoRepeat();
    if (isPress && endsRepeatPair(*key, event)) {
        // The release waiting before it was the first half of a repeat: the key never went up.
        waitingRelease_.reset();
        autoRepeat = true;
    }
    // Any other key event comes after the waiting release, as it did on the keyboard.
    letGoWaitingRelease();
    // A chord's press is the shortcuts'; its release still lets a key held before go.
    if (isPress && isShortcutChord(event))
        return false;
    if (!isPress && event.timestamp() != 0 && driver_->held().contains(*key)) {
        waitForRepeat(*key, event);
        event.accept();
        return true;
    }
    const bool taken = driver_->handleKey({*key, isPress, autoRepeat, textFieldFocused()});
    if (taken)
        event.accept();
    return taken;
}

bool KeyboardEventFilter::endsRepeatPair(KeyboardDriver::Key key, const QKeyEvent& press) const
{
    return waitingRelease_ && waitingRelease_->key == key && waitingRelease_->timestamp == press.timestamp();
}

void KeyboardEventFilter::waitForRepeat(KeyboardDriver::Key key, const QKeyEvent& release)
{
    waitingRelease_ = WaitingRelease {key, release.timestamp()};
    releaseTimer_.start();
}

void KeyboardEventFilter::letGoWaitingRelease()
{
    releaseTimer_.stop();
    if (!waitingRelease_)
        return;
    const auto key = waitingRelease_->key;
    waitingRelease_.reset();
    if (driver_)
        driver_->handleKey({key, false, false, textFieldFocused()});
}

} // namespace palomir
