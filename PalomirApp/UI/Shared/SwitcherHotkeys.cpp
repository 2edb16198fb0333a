#include "UI/Shared/SwitcherHotkeys.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ControllerActions.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "UI/Shared/KeyboardEventFilter.h"

#include <QApplication>
#include <QKeyEvent>

namespace palomir {

namespace {

// X11 keycodes (evdev + 8) of the top-row digits 1 to 9: key positions, whatever the layout
// prints on them. The keypad and 0 are not switcher keys.
constexpr quint32 kFirstDigitScanCode = 10;
constexpr quint32 kLastDigitScanCode = 18;

// The character of a key pressed with Ctrl, lower-cased: Ctrl makes text() a control character,
// so it comes from key().
char32_t controlCharacter(const QKeyEvent& event)
{
    const int key = event.key();
    if (key <= 0 || key > 0xFFFF)
        return 0;
    return QChar(key).toLower().unicode();
}

} // namespace

SwitcherHotkeys::SwitcherHotkeys(AppState& state, DigitWindow digitWindow, QObject* parent)
    : QObject(parent), state_(state), digitWindow_(std::move(digitWindow))
{
}

SwitcherHotkeys::~SwitcherHotkeys()
{
    setScope(Scope::none);
}

bool SwitcherHotkeys::digitsClaimedIn(const QWidget* window) const
{
    return scope_ == Scope::full && window && !digitsYieldTo(window);
}

bool SwitcherHotkeys::digitsYieldTo(const QWidget* window) const
{
    return digitWindow_ && window && window == digitWindow_();
}

void SwitcherHotkeys::setScope(Scope scope)
{
    if (scope == scope_)
        return;
    if (scope_ == Scope::none)
        qApp->installEventFilter(this);
    else if (scope == Scope::none)
        qApp->removeEventFilter(this);
    scope_ = scope;
}

std::optional<int> SwitcherHotkeys::sourceNumber(const QKeyEvent& event)
{
    if (const quint32 scanCode = event.nativeScanCode(); scanCode != 0) {
        if (scanCode < kFirstDigitScanCode || scanCode > kLastDigitScanCode)
            return std::nullopt;
        return int(scanCode - kFirstDigitScanCode) + 1;
    }
    if (event.modifiers() & Qt::KeypadModifier)
        return std::nullopt;
    const int key = event.key();
    if (key < Qt::Key_1 || key > Qt::Key_9)
        return std::nullopt;
    return key - Qt::Key_0;
}

bool SwitcherHotkeys::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    // Each press reaches the application's filters once for every object it is sent to; only the
    // one to the focus window's widgets counts, so a press acts once.
    if (!watched->isWidgetType())
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    // A focused text input types the take keys too: the menu's Cut and Auto stay out of it.
    if (scope_ != Scope::none && KeyboardEventFilter::textFieldFocused() && takeKeyAction(key)) {
        if (type == QEvent::KeyPress)
            return false;
        key.accept();
        return true;
    }
    const auto action = takenAction(key);
    if (!action)
        return false;
    // The override claimed keeps the menu's shortcut on the same keys from firing; the press that
    // follows acts.
    if (type == QEvent::KeyPress)
        action();
    key.accept();
    return true;
}

std::function<void()> SwitcherHotkeys::takenAction(const QKeyEvent& event) const
{
    if (scope_ == Scope::none || !QApplication::activeWindow() || KeyboardEventFilter::textFieldFocused())
        return nullptr;
    if (auto action = takeKeyAction(event))
        return action;
    return digitAction(event);
}

std::function<void()> SwitcherHotkeys::takeKeyAction(const QKeyEvent& event) const
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return nullptr;
    const char32_t character = controlCharacter(event);
    if (character == 0)
        return nullptr;
    AppState& state = state_;
    if (character == state.switcherKeys().cutKeyEquivalent())
        return [&state] { state.switcherOperations().cutToPreview(); };
    if (character == state.switcherKeys().autoKeyEquivalent())
        return [&state] { state.switcherOperations().autoTake(); };
    return nullptr;
}

std::function<void()> SwitcherHotkeys::digitAction(const QKeyEvent& event) const
{
    // Ctrl, Alt or Meta with a digit is another key: Ctrl+3 is the View menu's page, never a take.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return nullptr;
    const auto number = sourceNumber(event);
    if (!number)
        return nullptr;
    if (scope_ == Scope::takeKeysOnly
        && (state_.controllerActions().keyboardDrivingAsked() || !state_.programmeFrameLoop().isOnAir()))
        return nullptr;
    if (scope_ == Scope::full && digitsYieldTo(QApplication::activeWindow()))
        return nullptr;
    const auto sources = state_.switcherOperations().switcherSources();
    if (*number > int(sources.size()))
        return nullptr;
    AppState& state = state_;
    const auto source = sources[std::size_t(*number - 1)];
    const bool cuts = !(event.modifiers() & Qt::ShiftModifier);
    return [&state, source, cuts] {
        state.switcherOperations().setPreview(source);
        state.atemPanelGlue().publishAtemState(false);
        if (cuts)
            state.switcherOperations().cutToPreview();
    };
}

} // namespace palomir
