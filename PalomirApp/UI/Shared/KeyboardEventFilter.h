#pragma once

#include "Core/KeyboardDriver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QKeyEvent;

namespace palomir {

// The one application-wide key filter that feeds the keyboard driver: it turns key events into
// the driver's key records, swallows the presses and releases the driver takes (a press with Ctrl,
// Alt or Meta held is never taken), and has the driver let go of every key when the application
// stops being active or the focus window changes. It installs itself on the application while the
// driver is started and removes itself when the driver stops. Main thread only.
class KeyboardEventFilter : public QObject {
    Q_OBJECT

public:
    explicit KeyboardEventFilter(KeyboardDriver& driver, QObject* parent = nullptr);
    ~KeyboardEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The two deactivation observers, as the application's signals call them.
    void applicationStateChanged(Qt::ApplicationState state);
    void focusWindowChanged();

    // The drive key an event's key stands for; Shift is not among them.
    static std::optional<KeyboardDriver::Key> driveKey(int qtKey);
    // Text is being typed: the focus widget is a text field or editor.
    static bool textFieldFocused();

private:
    // Ctrl, Alt or Meta is held: the press is a shortcut's (Ctrl+D, a Cut key on Ctrl+S), never a
    // drive key's.
    static bool isShortcutChord(const QKeyEvent& event);
    void install();
    void remove();
    bool filterKey(QKeyEvent& event);
    bool overrideShortcut(QKeyEvent& event);
    bool endsRepeatPair(KeyboardDriver::Key key, const QKeyEvent& press) const;
    void waitForRepeat(KeyboardDriver::Key key, const QKeyEvent& release);
    void letGoWaitingRelease();

    // X11 repeats a held key as a release and a press with one server time. Qt marks the pair as a
    // repeat only when the press is already queued as the release is handled, which a busy main
    // thread can miss; such a release of a held key waits this long for its press before it lets
    // the key go. Events without a server time (synthesised ones) are never held back.
    static constexpr int kRepeatPairMs = 50;
    struct WaitingRelease {
        KeyboardDriver::Key key;
        quint64 timestamp = 0;
    };

    QPointer<KeyboardDriver> driver_;
    QList<QMetaObject::Connection> observers_;
    bool installed_ = false;
    std::optional<WaitingRelease> waitingRelease_;
    QTimer releaseTimer_;
};

} // namespace palomir
