#include "Scheduling/BackgroundWork.h"

#include <QCoreApplication>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define PALOMIR_TSAN_HAND_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PALOMIR_TSAN_HAND_OFF 1
#endif
#endif
#ifdef PALOMIR_TSAN_HAND_OFF
#include <sanitizer/tsan_interface.h>
#endif

namespace palomir {
namespace {

// The queued call that carries work to the main thread. Qt locks its event queue with futexes
// ThreadSanitizer cannot see, so the hand-off is declared to it here. Each move releases on the
// new closure's own address once it is complete; the last one builds the closure inside Qt's slot
// object, so everything the posting thread wrote precedes that release. The main thread acquires
// on the same address before it reads a member, whether the call runs or is dropped unrun. Qt
// counts its references to the slot object with atomics of its own, so the posting thread may be
// the one that destroys it after the call ran: the call releases again when it is done, and
// destruction acquires. The work itself ends with the call, on the main thread. Outside
// ThreadSanitizer builds it is a plain closure.
class MainThreadHandOff {
public:
    explicit MainThreadHandOff(std::function<void()> work) : work_(std::move(work)) {}

    MainThreadHandOff(MainThreadHandOff&& other) noexcept : work_(std::exchange(other.work_, nullptr))
    {
#ifdef PALOMIR_TSAN_HAND_OFF
        __tsan_release(this);
#endif
    }

    MainThreadHandOff(const MainThreadHandOff&) = delete;
    MainThreadHandOff& operator=(const MainThreadHandOff&) = delete;
    MainThreadHandOff& operator=(MainThreadHandOff&&) = delete;

    ~MainThreadHandOff()
    {
#ifdef PALOMIR_TSAN_HAND_OFF
        __tsan_acquire(this);
#endif
    }

    void operator()()
    {
#ifdef PALOMIR_TSAN_HAND_OFF
        __tsan_acquire(this);
#endif
        // Run and ended here: the posting thread may destroy the slot object later, and captures
        // ended there could hold a worker's last owner, which would then join itself.
        std::exchange(work_, nullptr)();
#ifdef PALOMIR_TSAN_HAND_OFF
        __tsan_release(this);
#endif
    }

private:
    std::function<void()> work_;
};

} // namespace

void BackgroundWork::postToMainThread(std::function<void()> work)
{
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(application, MainThreadHandOff(std::move(work)), Qt::QueuedConnection);
}

} // namespace palomir
