#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace palomir {

// Tells the main thread when an input device is added or removed, from udev's device
// notifications (the event and joystick nodes, and the raw HID nodes SDL's own drivers open): a
// descriptor the main loop watches, so nothing wakes while no device comes or goes. Without udev it
// tells nothing and writes one diagnostics line. Main thread only.
class InputDeviceWatch {
public:
    explicit InputDeviceWatch(std::function<void()> onChange);
    ~InputDeviceWatch();
    InputDeviceWatch(const InputDeviceWatch&) = delete;
    InputDeviceWatch& operator=(const InputDeviceWatch&) = delete;

    bool isWatching() const { return notifier_ != nullptr; }

private:
    struct UdevUnref {
        void operator()(udev* context) const;
    };
    struct MonitorUnref {
        void operator()(udev_monitor* monitor) const;
    };

    bool open();
    // Takes every notice waiting, then tells once.
    void drain();

    std::function<void()> onChange_;
    std::unique_ptr<udev, UdevUnref> udev_;
    std::unique_ptr<udev_monitor, MonitorUnref> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace palomir
