/*
 * Turns the list of recording schedules into start and stop calls on the installed hooks. Each
 * tick() handles the channels first in evaluateChannels(), then the programme, where
 * decideProgramme() only reaches a verdict and carryOut() acts on it. channelOwners_ and
 * programmeOwner_ carry what was started here from one check to the next, and the two flags follow
 * them. Edits to the list go through setSchedules() and take effect at the next check.
 */
#include "Engines/Capture/RecordingScheduler.h"

#include "Support/Calendar.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>

namespace palomir {

RecordingScheduler::RecordingScheduler(RecordingScheduleStore store, MainThreadScheduler& scheduler, QObject* parent)
    : QObject(parent), store_(std::move(store)), mainThread_(scheduler)
{
    std::size_t leftOut = 0;
    schedules_ = store_.load(&leftOut);
    if (leftOut == 0)
        return;
    const auto file = store_.url().string();
    PalomirDiagnostics::note("schedules-left-out file=" + file + " count=" + std::to_string(leftOut));
    if (leftOut == 1)
        loadNotice_ = "A recording schedule in " + file
            + " starts at an impossible time or lasts longer than two days, so it is left out and will not record.";
    else
        loadNotice_ = std::to_string(leftOut) + " recording schedules in " + file
            + " start at an impossible time or last longer than two days, so they are left out and will not record.";
}

void RecordingScheduler::setSchedules(std::vector<RecordingSchedule> schedules)
{
    schedules_ = std::move(schedules);
    emit changed();
    // The work holds its own copies of the store and the list, so a later edit cannot change a
    // list that is still being written.
    listSave_.save([store = store_, list = schedules_] { store.save(list); });
}

void RecordingScheduler::add(RecordingSchedule schedule)
{
    auto schedules = schedules_;
    schedules.push_back(std::move(schedule));
    setSchedules(std::move(schedules));
}

void RecordingScheduler::update(const RecordingSchedule& schedule)
{
    auto found = std::find_if(schedules_.begin(), schedules_.end(),
                              [&](const RecordingSchedule& s) { return s.id == schedule.id; });
    if (found == schedules_.end())
        return;
    auto schedules = schedules_;
    // The position found in schedules_ holds for the copy too, since both have the same order.
    schedules[static_cast<std::size_t>(found - schedules_.begin())] = schedule;
    setSchedules(std::move(schedules));
}

void RecordingScheduler::start()
{
    if (running_)
        return;
    running_ = true;
    loop_ = mainThread_.every(kCheckInterval, [this] { tick(clock_()); });
    // A schedule already running at launch starts recording now, for the rest of its run.
    tick(clock_());
}

void RecordingScheduler::stop()
{
    // Only the checks end: recordings under way and their owners stay, so after a later start()
    // they can still be stopped once their schedule is over.
    loop_.cancel();
    running_ = false;
}

void RecordingScheduler::tick(Instant now)
{
    evaluateChannels(now);

    auto calendar = Calendar::current();
    std::vector<UUID> activeProgrammeSchedules;
    for (const auto& schedule : schedules_)
        if (schedule.isEnabled && schedule.recordProgramme && schedule.isActive(now, calendar))
            activeProgrammeSchedules.push_back(schedule.id);

    bool recording = isProgrammeRecording && isProgrammeRecording();
    carryOut(decideProgramme(recording, activeProgrammeSchedules), recording);
}

// With two schedules, 9:00 to 10:00 and 9:30 to 11:00, the first check after 10:00 still finds one
// active and leaves the recording alone; the stop comes after 11:00. The owner stays the first
// schedule throughout, as only a start sets it.
RecordingScheduler::Decision RecordingScheduler::decideProgramme(
    bool recording, const std::vector<UUID>& activeProgrammeSchedules) const
{
    if (recording) {
        // Started by hand, or still wanted: either way not ours to stop.
        if (!programmeOwner_ || !activeProgrammeSchedules.empty())
            return {Decision::leaveAlone, {}};
        return {Decision::stop, {}};
    }
    if (!activeProgrammeSchedules.empty())
        return {Decision::start, activeProgrammeSchedules.front()};
    return {Decision::leaveAlone, {}};
}

void RecordingScheduler::carryOut(const Decision& decision, bool recording)
{
    switch (decision.kind) {
    case Decision::start:
        // The owner is in place before the flag emits changed(), so a listener finds the two in
        // step.
        programmeOwner_ = decision.schedule;
        setProgrammeFlag(true);
        if (startProgrammeRecording)
            startProgrammeRecording();
        break;
    case Decision::stop:
        if (stopProgrammeRecording)
            stopProgrammeRecording();
        programmeOwner_.reset();
        setProgrammeFlag(false);
        break;
    case Decision::leaveAlone:
        // A programme recording that stopped by hand is no longer ours: one started by hand later
        // must not be stopped when a schedule ends.
        if (!recording) {
            programmeOwner_.reset();
            setProgrammeFlag(false);
        }
        break;
    }
}

void RecordingScheduler::evaluateChannels(Instant now)
{
    // Without all three hooks the channels are left as they are; the programme part of tick()
    // still runs.
    if (!recordingChannels || !startChannels || !stopChannels)
        return;

    auto calendar = Calendar::current();
    std::map<ChannelID, UUID> wanted;
    for (const auto& schedule : schedules_) {
        if (!schedule.isEnabled || !schedule.isActive(now, calendar))
            continue;
        for (auto channel : schedule.channelIDs)
            wanted.try_emplace(channel, schedule.id); // the first active schedule keeps it
    }

    auto recording = recordingChannels();
    std::vector<ChannelID> toStart;
    // With 1 and 2 wanted, 2 and 3 recording and 4 owned, channel 1 is started and 4 stopped.
    // Channel 2 gains no owner here, and 3 is not touched.
    for (const auto& [channel, schedule] : wanted)
        if (!recording.contains(channel))
            toStart.push_back(channel);
    std::vector<ChannelID> toStop;
    for (const auto& [channel, schedule] : channelOwners_)
        if (!wanted.contains(channel))
            toStop.push_back(channel);

    if (!toStart.empty()) {
        for (auto channel : toStart)
            channelOwners_.insert_or_assign(channel, wanted.at(channel));
        startChannels(toStart);
    }
    if (!toStop.empty()) {
        stopChannels(toStop);
        for (auto channel : toStop)
            channelOwners_.erase(channel);
    }
    // Set once after both lists are handled, so a check that stops one channel and starts another
    // does not make the flag flicker.
    setChannelFlag(!channelOwners_.empty());
}

void RecordingScheduler::setChannelFlag(bool value)
{
    if (isChannelRecordingScheduled_ == value)
        return;
    isChannelRecordingScheduled_ = value;
    emit changed();
}

void RecordingScheduler::setProgrammeFlag(bool value)
{
    if (isProgrammeRecordingScheduled_ == value)
        return;
    isProgrammeRecordingScheduled_ = value;
    emit changed();
}

} // namespace palomir
