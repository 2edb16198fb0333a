#pragma once

#include "Scheduling/CountingQueue.h"
#include "Support/SerialExecutor.h"

#include <QObject>

#include <functional>
#include <string>

namespace palomir {

// Switches a family of services on or off one settings change at a time: each job starts on the
// main thread only once the previous one has called its continuation, so a stop sequence and a
// start sequence never interleave and the last job decides the final state. A job reads the
// settings when it starts, from the main thread's event queue, not when it was added. Its
// blocking service calls (a listener's start or stop waits for that listener's executor) go to
// the chain's own serial worker through offMainThread(), whose continuation comes back to the main
// thread. Main thread only, except the work handed to offMainThread().
class SerialTaskChain {
public:
    using Done = CountingQueue::Finished;
    // Runs on the main thread; calls `done` once, on the main thread, when it is finished.
    using Job = CountingQueue::Work;

    // `name` names the worker thread.
    explicit SerialTaskChain(std::string name);
    // Finishes the work already on the worker; continuations and waiting jobs are dropped.
    ~SerialTaskChain();
    SerialTaskChain(const SerialTaskChain&) = delete;
    SerialTaskChain& operator=(const SerialTaskChain&) = delete;

    // Queues `job` behind the running and waiting ones; it never starts inside this call. False
    // when CountingQueue::kMaxWaiting jobs wait already.
    bool add(Job job);

    // From a running job: `work` on the chain's worker, then `then` on the main thread.
    void offMainThread(std::function<void()> work, Done then);

private:
    CountingQueue jobs_ {1};
    // The guard of queued starts and continuations: none reaches a destroyed chain.
    QObject context_;
    SerialExecutor worker_;
};

} // namespace palomir
