#pragma once

#include "Core/RecordingActivity.h"

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdint>
#include <memory>

class QDBusPendingCall;

namespace palomir {

// The recording activity as a logind inhibitor: Inhibit("sleep:idle", "Palomir", "Recording to
// disk", "block") on the system bus, whose descriptor is held until the take ends (closing it
// lifts the block). The call is asynchronous, so a slow bus never holds the main thread. Without a
// system bus, or when logind refuses, beginning holds nothing and writes one diagnostics line.
class LogindRecordingActivity final : public RecordingActivity {
public:
    // How long logind may take to answer.
    static constexpr int kInhibitTimeoutMs = 5000;

    LogindRecordingActivity();
    ~LogindRecordingActivity() override;

    void begin() override;
    void end() override;
    bool isHeld() const override { return held_; }
    // The take's inhibitor descriptor has arrived and is held.
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

private:
    void takeReply(std::uint64_t take, const QDBusPendingCall& reply);

    bool held_ = false;
    // Counts takes, so a reply that lands after its take ended is dropped (closing its descriptor).
    std::uint64_t take_ = 0;
    QDBusUnixFileDescriptor inhibitor_;
    // Receives the bus's replies; they die with the activity.
    std::unique_ptr<QObject> replies_;
};

} // namespace palomir
