#pragma once

#include "Support/SerialExecutor.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace palomir {

// Saves one file on a thread of its own, so the main thread never waits on the disk (a save syncs
// the file, which can take a tenth of a second while another program fills the disk). The latest
// save asked for runs once the one under way has ended; those in between are skipped, as the
// latest would overwrite them. A save that throws std::exception is told on the main thread by its
// sentence while `context` lives. The destructor waits for the last save.
class LatestSave {
public:
    // Writes the value it holds; throws std::exception with a sentence for the operator when it
    // cannot.
    using Save = std::function<void()>;
    using Failed = std::function<void(const std::string& sentence)>;

    // `failed` runs on the main thread; none drops failures.
    LatestSave(std::string threadName, QObject* context, Failed failed = {});
    LatestSave(const LatestSave&) = delete;
    LatestSave& operator=(const LatestSave&) = delete;

    // Any thread; returns at once.
    void save(Save save);
    // Waits until every save asked so far has run. Blocks: for the orderly shut-down's last step and
    // tests, never the main thread of a show.
    void flush();

private:
    // On the writer's thread: runs the latest save until none is left.
    void runPending();

    QPointer<QObject> context_;
    Failed failed_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::optional<Save> pending_;
    bool saving_ = false;
    // Last, so it ends (running what is queued) before what its saves use.
    SerialExecutor worker_;
};

} // namespace palomir
