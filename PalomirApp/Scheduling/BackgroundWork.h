#pragma once

#include "Support/BlockingIOPool.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace palomir {

// The hand-offs between the main thread and blocking work: an engine runs a blocking call on the
// shared blocking pool and takes its result back on the main thread, and a driver or socket thread
// queues work for the main thread. Work bound for the main thread goes to the application object's
// event queue and runs only if its context object still exists by then, so a late result never
// reaches a destroyed engine. Needs a QCoreApplication.
class BackgroundWork {
public:
    // From any thread: queues `work` on the main thread, behind what is queued there already.
    // Without a QCoreApplication nothing is queued.
    static void postToMainThread(std::function<void()> work);

    // The same, run only if `context` still exists by then. A thread that cannot know whether the
    // object still lives passes a guard taken on the main thread; a bare pointer must be alive.
    template <class Context>
    static void postToMainThread(QPointer<Context> context, std::function<void()> work)
    {
        postToMainThread([context = std::move(context), work = std::move(work)] {
            if (context)
                work();
        });
    }
    static void postToMainThread(QObject* context, std::function<void()> work)
    {
        postToMainThread(QPointer<QObject>(context), std::move(work));
    }

    // From the main thread: runs `work` on the blocking pool, then `done(result)` on the main
    // thread while `context` lives. A pool that refuses the task (its queue full) has it run here
    // and now, so `done` is never lost.
    template <class Work, class Done>
    static void run(QObject* context, Work work, Done done)
    {
        run(BlockingIOPool::shared(), context, std::move(work), std::move(done));
    }

    // The same on `executor`: a serial one keeps calls that must not overtake each other in order.
    template <class Work, class Done>
    static void run(WorkerPool& executor, QObject* context, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work>;
        auto task = [guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            postToMainThread(guard, [done = std::move(done), result] { done(std::move(*result)); });
        };
        auto shared = std::make_shared<decltype(task)>(std::move(task));
        if (!executor.post([shared] { (*shared)(); }))
            (*shared)();
    }
};

} // namespace palomir
