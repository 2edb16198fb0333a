#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "Models/CaptureHardware.h"
#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palomir {

// Keeps the DeckLink inputs, the driver's presence and version, and the capture cards on the PCI
// bus current, cheaply on a computer without DeckLink hardware and never touching the cards while
// they record. It starts dormant (a PCI and driver check at start and every 60 s) and becomes fully
// active for good once a Blackmagic card or the DeckLink driver is found, DeckLink channels are
// configured or a rescan is asked for: then it enumerates the devices on an adaptive poll and on
// the driver's device notifications. Scans run on a worker; everything else is on the main thread.
// `changed()` fires when a published value changed; `onChange` once for a burst of device-list
// changes.
class DeckLinkWatch : public QObject {
    Q_OBJECT

public:
    // Where the watch looks; tests wrap them to count and steer the looks.
    struct Probes {
        std::function<std::vector<CaptureHardware::Card>()> cards;
        std::function<std::vector<RecorderEngine::Device>()> devices;
        // Whether the DeckLink driver is installed. An installed driver wakes the watch: the inputs
        // it serves need not show as a Blackmagic card on the PCI bus.
        std::function<bool()> driver = &palomirmc_driver_present;

        // The PCI bus through sysfs and the media core's device list and driver.
        static Probes system();
    };

    static constexpr std::chrono::seconds kStartupPeriod{90};
    static constexpr std::chrono::seconds kStartupPoll{2};
    static constexpr std::chrono::seconds kNotifiedPoll{300};
    static constexpr std::chrono::seconds kUnnotifiedPoll{10};
    static constexpr std::chrono::seconds kDormantCheck{60};
    // Callers waiting for the scan in flight; one prepare each, and an operator never queues many.
    static constexpr std::size_t kMaxScanWaiters{64};

    // `scheduler` must outlive the watch.
    explicit DeckLinkWatch(MainThreadScheduler& scheduler, Probes probes = Probes::system(), QObject* parent = nullptr);
    // Runs stop(), so the media core never calls into a freed callback box.
    ~DeckLinkWatch() override;

    // Published.
    const std::vector<RecorderEngine::Device>& devices() const { return devices_; }
    bool driverPresent() const { return driverPresent_; }
    const std::string& driverVersion() const { return driverVersion_; }
    // Set once the first result is known: the first scan applied, or dormant mode entered.
    bool hasCompletedFirstScan() const { return hasCompletedFirstScan_; }
    const std::vector<CaptureHardware::Card>& cards() const { return cards_; }

    bool isFullyActive() const { return fullyActive_; }
    bool notificationsInstalled() const { return notificationsInstalled_; }
    // A device scan or a hardware check is running on a worker.
    bool isBusy() const { return scanInFlight_ || hardwareCheckInFlight_; }

    // Checks the PCI bus and the driver on a worker, then activates fully or stays dormant.
    void start();
    // Activates fully when set and not yet fully active.
    void setDeckLinkChannelsConfigured(bool configured);
    // Not fully active: activates fully. Fully active: installs missing notifications and scans
    // now unless suspended or pinned; the poll is left as it is.
    void rescan();
    // Runs `done` on the main thread once the device scan in flight has been applied (whether or
    // not it changed anything), at once when none runs. Beyond kMaxScanWaiters it runs at once.
    // Dropped with the watch.
    void whenScanSettled(std::function<void()> done);
    // A recording runs: no scans and no poll until resumeScanning().
    void suspendScanning();
    void resumeScanning();
    // The capture group holds the cards: no scans and no poll while pinned.
    void setCapturePinned(bool pinned);
    // Ends both timers and the device notifications; a running scan's result still lands.
    void stop();

    // Called on the main thread after `devices` changed, once for changes applied close together.
    std::function<void()> onChange;

signals:
    void changed();

private:
    // What the media core is handed as the notification context; the driver's thread calls its
    // action, which reaches the watch only through a queued call on the main thread.
    struct CallbackBox {
        std::function<void()> action;
    };
    // What the dormant watch looks at: the PCI bus and whether the driver is installed.
    struct HardwareCheck {
        std::vector<CaptureHardware::Card> cards;
        bool driverPresent = false;
    };
    struct ScanResult {
        std::vector<RecorderEngine::Device> devices;
        bool driverPresent = false;
        std::string driverVersion;
        std::vector<CaptureHardware::Card> cards;
    };

    static void deckLinkDeviceChangeThunk(void* context);
    static bool wakesFully(const HardwareCheck& check);

    // Runs `done` with the PCI bus and the driver, looked at on a worker.
    void checkHardware(std::function<void(HardwareCheck)> done);
    void activateFully();
    void stayDormant();
    void dormantCheck();
    void installNotifications();
    void scan();
    void apply(ScanResult result);
    void announceDeviceChange();
    void schedule(std::chrono::seconds delay);
    std::chrono::seconds nextInterval() const;

    MainThreadScheduler& scheduler_;
    Probes probes_;

    std::vector<RecorderEngine::Device> devices_;
    bool driverPresent_ = false;
    std::string driverVersion_;
    bool hasCompletedFirstScan_ = false;
    std::vector<CaptureHardware::Card> cards_;

    ScheduledWork timer_;
    MainThreadScheduler::Instant startedAt_;
    bool notificationsInstalled_ = false;
    bool scanInFlight_ = false;
    std::vector<std::function<void()>> scanWaiters_;
    bool hardwareCheckInFlight_ = false;
    bool scanningSuspended_ = false;
    std::shared_ptr<CallbackBox> callbackBox_;
    bool changeNotificationScheduled_ = false;
    ScheduledWork changeNotification_;
    bool capturePinned_ = false;
    bool fullyActive_ = false;
    bool deckLinkChannelsConfigured_ = false;
    ScheduledWork dormantTimer_;
};

} // namespace palomir
