// Its own program: it stands in for pthread_mutex_unlock to hold one thread right after it leaves
// a lock, which no other test should live with.

#include "Support/SerialExecutor.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

using Unlock = int (*)(pthread_mutex_t*);

// Constant-initialised, so the first unlock of the program needs no guarded static.
std::atomic<Unlock> nextUnlock {nullptr};

thread_local bool holdAfterNextUnlock = false;
std::atomic<bool> posterHeld {false};
std::atomic<bool> poolGone {false};

bool waitUntil(const std::atomic<bool>& flag)
{
    return test::waitFor([&] { return flag.load(); }, 5s);
}

} // namespace

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    auto next = nextUnlock.load();
    if (!next) {
        next = reinterpret_cast<Unlock>(dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
        nextUnlock = next;
    }
    int result = next(mutex);
    if (holdAfterNextUnlock) {
        holdAfterNextUnlock = false;
        posterHeld = true;
        waitUntil(poolGone);
    }
    return result;
}

namespace {

// The worker runs a task that lets the pool's last owner go while post is still on its way out
// (after it left the queue's lock): post must touch nothing of the pool by then. Under
// AddressSanitizer a read of the freed pool is reported.
TEST(WorkerPoolPost, ATaskThatEndsThePoolWhilePostIsLeavingIsSafe)
{
    auto threadsBefore = test::threadCount();
    auto owner = std::make_unique<SerialExecutor>("test last owner");
    // Busy until the next post has left the lock: the worker then finds that task queued.
    ASSERT_TRUE(owner->post([] { waitUntil(posterHeld); }));
    holdAfterNextUnlock = true;
    bool posted = owner->post([&owner] {
        owner.reset();
        poolGone = true;
    });
    EXPECT_TRUE(posted);
    EXPECT_TRUE(posterHeld);
    EXPECT_TRUE(poolGone);
    EXPECT_TRUE(test::waitFor([&] { return test::threadCount() <= threadsBefore; }, 5s)); // the worker ended
}

} // namespace
