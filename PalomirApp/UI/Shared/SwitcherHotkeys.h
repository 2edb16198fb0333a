#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace palomir {

class AppState;

// The switcher's keyboard, one application-wide event filter the shell owns and the Switcher page
// scopes: none; full (Ctrl + the cut key cuts, Ctrl + the auto key dissolves, digits 1–9 line up
// source n and cut to it, with Shift only line it up; with Ctrl, Alt or Meta a digit is not the
// switcher's, so the menu's Ctrl+1… change page); or take keys only, kept while the programme
// is on air after the page has gone (digits then act only on air and while no window drives a
// camera with the keyboard). A focused text input gets every key, the take keys included (the
// menu's Cut and Auto do not fire over it). In full scope a digit typed in the Control window is
// its camera rail's, and one typed anywhere else the switcher's (digitsClaimedIn). A taken key's
// shortcut override is accepted, so the menu's Cut and Auto do not fire as well. Main thread only.
class SwitcherHotkeys : public QObject {
    Q_OBJECT
public:
    enum class Scope { none, full, takeKeysOnly };
    // The window whose own digit keys win over the switcher's; null while it is not open.
    using DigitWindow = std::function<QWidget*()>;

    // `state` must outlive the hotkeys.
    SwitcherHotkeys(AppState& state, DigitWindow digitWindow, QObject* parent = nullptr);
    ~SwitcherHotkeys() override;
    SwitcherHotkeys(const SwitcherHotkeys&) = delete;
    SwitcherHotkeys& operator=(const SwitcherHotkeys&) = delete;

    // The switcher takes the digits typed in `window` now (full scope, not the Control window).
    bool digitsClaimedIn(const QWidget* window) const;

    // A new scope replaces the one before; none removes the filter.
    void setScope(Scope scope);
    Scope scope() const { return scope_; }

    // The source number, 1 to 9, of a top-row digit key: by position for window-system events,
    // by the key for events made without a native scan code.
    static std::optional<int> sourceNumber(const QKeyEvent& event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a key does, when it is the switcher's.
    std::function<void()> takenAction(const QKeyEvent& event) const;
    std::function<void()> takeKeyAction(const QKeyEvent& event) const;
    std::function<void()> digitAction(const QKeyEvent& event) const;
    bool digitsYieldTo(const QWidget* window) const;

    AppState& state_;
    DigitWindow digitWindow_;
    Scope scope_ = Scope::none;
};

} // namespace palomir
