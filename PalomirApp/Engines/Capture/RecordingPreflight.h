#pragma once

#include "Engines/Capture/RecordingPreflightState.h"
#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// Watches whether a recording can start and whether a running one is healthy. Every 3 s it
// rebuilds one of two lists: while nothing records the readiness `findings` (the recording folder,
// its free space, the inputs); while a take runs the live `incidents` (low disk space or a full disk,
// inputs that stopped writing, said as the disk once it stopped them, until they write again). It
// also publishes the unfinished movie files found once in the recording folder at start. Main
// thread only; the disk check and the scan run on the blocking-I/O pool, so a slow volume never
// holds up the interface. Each assignment of a list emits its signal, also when the value stays
// the same.
class RecordingPreflight : public QObject {
    Q_OBJECT

public:
    enum class Severity { ok = 0, advisory = 1, blocking = 2 };

    struct Finding {
        std::string id; // stable; per-channel ids end in the zero-based channel index
        Severity severity = Severity::ok;
        std::string title;  // one line, shown unchanged
        std::string advice; // one sentence, shown unchanged

        friend bool operator==(const Finding&, const Finding&) = default;
    };

    // What the last disk check found of the recording folder.
    struct DiskState {
        bool exists = true; // exists and is a folder
        bool writable = true;
        std::optional<std::int64_t> freeBytes; // available to the user; none when unknown

        friend bool operator==(const DiskState&, const DiskState&) = default;
    };

    // Looks at a folder; runs on the blocking-I/O pool.
    using DiskProbe = std::function<DiskState(const std::filesystem::path& folder)>;
    // The wall clock the age of a movie file is measured on; called on the blocking-I/O pool.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds kRefreshInterval {3};
    static constexpr std::chrono::seconds kStallLimit {6};
    // The identifier of an input's stall incident is this and the channel index.
    static constexpr const char* kStallPrefix = "stall-";

    // `scheduler` paces the cycle and tells "now"; it must outlive the preflight.
    explicit RecordingPreflight(
        MainThreadScheduler& scheduler, DiskProbe diskProbe = &systemDiskProbe,
        WallClock wallClock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

    // Keeps the state weakly, starts the cycle with one pass now and scans the recording folder once.
    void start(std::weak_ptr<RecordingPreflightState> state);
    // Ends the cycle; a disk check or scan already running still lands. start() begins it again.
    void stop();

    const std::vector<Finding>& findings() const { return findings_; }
    const std::vector<Finding>& incidents() const { return incidents_; }
    // The incident of a recording channel whose take stopped growing.
    static std::string stallID(int channel);
    const std::vector<std::filesystem::path>& recoveredTakes() const { return recoveredTakes_; }
    bool diskCheckInFlight() const { return diskCheckInFlight_; }
    // The last look at the recording folder's disk found it full (DiskSpace::isFull).
    bool diskFull() const;
    // A take's writer found the disk without room: it counts as full now, and the lists follow at
    // once, until a later look finds room.
    void diskFilled();
    // Looks at the recording folder's disk again, whatever the cycle's last look found, and calls
    // `then` on the main thread once a look begun after this call is in: a refusal for a full disk
    // rests on the disk as it is now, not as it was up to a cycle ago.
    void lookAtTheDiskNow(std::function<void()> then);
    bool scanInFlight() const { return scanInFlight_; }

    // stat (exists and is a folder), access(W_OK), and DiskSpace::available. A missing folder
    // or a file counts as writable with unknown free space.
    static DiskState systemDiskProbe(const std::filesystem::path& folder);

signals:
    void findingsChanged();
    void incidentsChanged();
    void recoveredTakesChanged();
    // The disk became full, or has room again; each change is also a diagnostics line.
    void diskFullChanged();

private:
    void refresh();
    void refreshDiskState(const std::filesystem::path& destination);
    void setDisk(const DiskState& disk, const std::filesystem::path& folder);
    void diskLookLanded();
    std::vector<Finding> destinationFindings(const RecordingPreflightState& state) const;
    std::vector<Finding> sourceFindings(const RecordingPreflightState& state) const;
    static std::optional<double> estimatedMinutesRemaining(const RecordingPreflightState& state,
                                                           std::int64_t freeBytes);
    static bool hasPicture(const RecordingPreflightState& state, int channel, const VideoSource& source);
    void checkIncidents(const RecordingPreflightState& state);
    void scanForRecoveredTakes();
    void assignFindings(std::vector<Finding> findings);
    void assignIncidents(std::vector<Finding> incidents);

    MainThreadScheduler& scheduler_;
    DiskProbe diskProbe_;
    WallClock wallClock_;

    std::vector<Finding> findings_;
    std::vector<Finding> incidents_;
    std::vector<std::filesystem::path> recoveredTakes_;
    std::weak_ptr<RecordingPreflightState> state_;
    ScheduledWork timer_;
    std::map<int, std::uint64_t> lastWrittenCounts_;
    std::map<int, MainThreadScheduler::Instant> stalledSince_;
    std::set<int> stalled_;          // channels said to have stopped writing, until they write again
    std::set<int> stalledByTheDisk_; // of those, the ones that stopped while the disk was full
    DiskState disk_;
    bool diskCheckInFlight_ = false;
    bool lookAgain_ = false; // a look was asked for after the one in flight began
    std::vector<std::function<void()>> waitingForALook_;
    bool scanInFlight_ = false;
};

} // namespace palomir
