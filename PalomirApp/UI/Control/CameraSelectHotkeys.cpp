#include "UI/Control/CameraSelectHotkeys.h"

#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shared/ShellAccess.h"
#include "UI/Shared/SwitcherHotkeys.h"

#include <QApplication>
#include <QKeyEvent>

#include <array>
#include <utility>

namespace palomir {

namespace {

// X11 keycodes (evdev + 8) of the digit keys, as camera numbers: they name key positions, so the
// digits select cameras whatever the layout prints on them, and the keypad does with Num Lock off.
constexpr std::array<std::pair<quint32, int>, 20> kDigitKeyCodes {{
    {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 6}, {16, 7}, {17, 8}, {18, 9}, {19, 10},
    {87, 1}, {88, 2}, {89, 3}, {83, 4}, {84, 5}, {85, 6}, {79, 7}, {80, 8}, {81, 9}, {90, 10},
}};

bool switcherTakes(const QWidget* window)
{
    const ShellAccess* shell = ShellAccess::current();
    return shell && shell->switcherHotkeys() && shell->switcherHotkeys()->digitsClaimedIn(window);
}

} // namespace

CameraSelectHotkeys::CameraSelectHotkeys(QObject* parent) : QObject(parent) {}

CameraSelectHotkeys::~CameraSelectHotkeys()
{
    stop();
}

void CameraSelectHotkeys::start(CameraCount cameraCount, Select select)
{
    if (started_)
        return;
    started_ = true;
    cameraCount_ = std::move(cameraCount);
    select_ = std::move(select);
    qApp->installEventFilter(this);
}

void CameraSelectHotkeys::stop()
{
    if (!started_)
        return;
    started_ = false;
    qApp->removeEventFilter(this);
    cameraCount_ = nullptr;
    select_ = nullptr;
}

std::optional<int> CameraSelectHotkeys::cameraNumber(const QKeyEvent& event)
{
    if (const quint32 scanCode = event.nativeScanCode(); scanCode != 0) {
        for (const auto& [code, number] : kDigitKeyCodes) {
            if (code == scanCode)
                return number;
        }
        return std::nullopt;
    }
    const int key = event.key();
    if (key < Qt::Key_0 || key > Qt::Key_9)
        return std::nullopt;
    return key == Qt::Key_0 ? 10 : key - Qt::Key_0;
}

std::optional<int> CameraSelectHotkeys::takenNumber(const QKeyEvent& event) const
{
    // The Switcher page on screen takes the digits typed outside the Control window.
    QWidget* window = QApplication::activeWindow();
    if (!window || KeyboardEventFilter::textFieldFocused() || switcherTakes(window))
        return std::nullopt;
    const auto number = cameraNumber(event);
    if (!number || cameraCount_() < *number)
        return std::nullopt;
    return number;
}

bool CameraSelectHotkeys::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto& key = static_cast<QKeyEvent&>(*event);
    const auto number = takenNumber(key);
    if (!number)
        return false;
    // Claiming the override keeps a shortcut on the same keys (Ctrl+2) from firing; the press
    // that follows selects.
    if (type == QEvent::KeyPress)
        select_(*number - 1);
    key.accept();
    return true;
}

} // namespace palomir
