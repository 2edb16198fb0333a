#pragma once

#include "Core/KeyboardDriver.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QKeyEvent;

namespace palomir {

// The one application-wide key filter that feeds the keyboard driver: it turns key events into
// the driver's key records, swallows the presses and releases the driver takes, and has the driver
// let go of every key when the application stops being active or the focus window changes. It
// installs itself on the application while the driver is started and removes itself when the
// driver stops. Main thread only.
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
    void install();
    void remove();
    bool filterKey(QKeyEvent& event);
    bool overrideShortcut(QKeyEvent& event);

    QPointer<KeyboardDriver> driver_;
    QList<QMetaObject::Connection> observers_;
    bool installed_ = false;
};

} // namespace palomir
