#pragma once

#include "Models/RecordingSchedule.h"
#include "Models/RecordingScheduleStore.h"
#include "Scheduling/LatestSave.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Support/UUID.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// Runs the recording schedules while the application is open. Every check compares what the
// enabled schedules want now with what records, starts what is wanted and not recording, and
// stops only what it started itself once nothing wants it any more; a recording that was already
// running when a schedule wanted it is never stopped. It knows no engine and acts only through
// six hooks the application state installs. Main thread only.
class RecordingScheduler : public QObject {
    Q_OBJECT

public:
    using Instant = RecordingSchedule::Instant;
    using ChannelID = std::int64_t;
    using Clock = std::function<Instant()>;

    static constexpr std::chrono::milliseconds kCheckInterval {20'000};

    // The check loop runs on `scheduler`, which must outlive the scheduler.
    RecordingScheduler(RecordingScheduleStore store, MainThreadScheduler& scheduler, QObject* parent = nullptr);

    // What the operator must hear about the list read at construction: schedules left out because
    // their start or length is out of range. None when every stored schedule was taken.
    const std::optional<std::string>& loadNotice() const { return loadNotice_; }

    // The operator's list, in order. Assigning publishes it and saves it off the main thread; a
    // failed save is ignored (the list in memory stays authoritative until the next successful save).
    const std::vector<RecordingSchedule>& schedules() const { return schedules_; }
    void setSchedules(std::vector<RecordingSchedule> schedules);
    // Appends, publishes and saves.
    void add(RecordingSchedule schedule);
    // Replaces the first schedule with the same id in place; an unknown id changes nothing.
    void update(const RecordingSchedule& schedule);

    // Starts the check loop: one check at once, then one every kCheckInterval. A running loop is
    // left as it is. Each check reads the wall clock afresh, so time asleep does not matter.
    void start();
    // Ends the loop (orderly shut-down); start() may begin a new one.
    void stop();
    bool isRunning() const { return running_; }
    // Waits until every list saved so far is in the file. Blocks: never on the main thread of a show.
    void waitForSaves() { listSave_.flush(); }

    // True while the scheduler owns at least one channel recording, or the programme recording.
    bool isChannelRecordingScheduled() const { return isChannelRecordingScheduled_; }
    bool isProgrammeRecordingScheduled() const { return isProgrammeRecordingScheduled_; }
    // The channels whose recording the scheduler started, each with the schedule it was for.
    const std::map<ChannelID, UUID>& channelOwners() const { return channelOwners_; }
    const std::optional<UUID>& programmeOwner() const { return programmeOwner_; }

    // Installed by the application state before start(); called synchronously on the main thread.
    std::function<std::set<ChannelID>()> recordingChannels;
    std::function<void(const std::vector<ChannelID>&)> startChannels;
    // Ids that are not recording must be harmless to it.
    std::function<void(const std::vector<ChannelID>&)> stopChannels;
    std::function<bool()> isProgrammeRecording;
    std::function<void()> startProgrammeRecording;
    std::function<void()> stopProgrammeRecording;

    // One check at `now`, and its channel part alone.
    void tick(Instant now);
    void evaluateChannels(Instant now);

    // Where the loop reads the wall-clock time (the loop's pace comes from the main-thread scheduler).
    void setClock(Clock clock) { clock_ = std::move(clock); }

signals:
    // Any published value changed: the list or either flag.
    void changed();

private:
    // The programme verdict of one check.
    struct Decision {
        enum Kind { start, stop, leaveAlone } kind;
        UUID schedule;
    };

    Decision decideProgramme(bool recording, const std::vector<UUID>& activeProgrammeSchedules) const;
    void carryOut(const Decision& decision, bool recording);
    void setChannelFlag(bool value);
    void setProgrammeFlag(bool value);

    RecordingScheduleStore store_;
    std::vector<RecordingSchedule> schedules_;
    std::optional<std::string> loadNotice_;
    bool isChannelRecordingScheduled_ = false;
    bool isProgrammeRecordingScheduled_ = false;
    std::map<ChannelID, UUID> channelOwners_;
    std::optional<UUID> programmeOwner_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
    MainThreadScheduler& mainThread_;
    ScheduledWork loop_;
    bool running_ = false;
    LatestSave listSave_ {"schedule-list-writer", this};
};

} // namespace palomir
