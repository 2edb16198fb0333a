#include "Engines/Controllers/InputDeviceWatch.h"

#include "System/PalomirDiagnostics.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <utility>

namespace palomir {

namespace {

// Joysticks appear as "input" devices; SDL's HID drivers open "hidraw" nodes instead.
constexpr const char* kInputDeviceWatchSubsystems[] = {"input", "hidraw"};

} // namespace

void InputDeviceWatch::UdevUnref::operator()(udev* context) const
{
    udev_unref(context);
}

void InputDeviceWatch::MonitorUnref::operator()(udev_monitor* monitor) const
{
    udev_monitor_unref(monitor);
}

InputDeviceWatch::InputDeviceWatch(std::function<void()> onChange) : onChange_(std::move(onChange))
{
    if (!open())
        PalomirDiagnostics::append("controller-watch-unavailable");
}

InputDeviceWatch::~InputDeviceWatch() = default;

bool InputDeviceWatch::open()
{
    udev_.reset(udev_new());
    if (!udev_)
        return false;
    // "udev", not "kernel": the notice comes once udev's rules have set the node's permissions, the
    // same notice SDL's own monitor acts on.
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_)
        return false;
    for (const char* subsystem : kInputDeviceWatchSubsystems) {
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), subsystem, nullptr) < 0)
            return false;
    }
    if (udev_monitor_enable_receiving(monitor_.get()) < 0)
        return false;
    const int descriptor = udev_monitor_get_fd(monitor_.get());
    if (descriptor < 0)
        return false;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    return true;
}

void InputDeviceWatch::drain()
{
    // The monitor's descriptor is non-blocking: receiving ends when nothing waits.
    bool noticed = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_.get())) {
        udev_device_unref(device);
        noticed = true;
    }
    if (noticed)
        onChange_();
}

} // namespace palomir
