#include "Scheduling/SerialTaskChain.h"

#include "Scheduling/BackgroundWork.h"

#include <QPointer>

#include <utility>

namespace palomir {

SerialTaskChain::SerialTaskChain(std::string name) : worker_(std::move(name)) {}

SerialTaskChain::~SerialTaskChain()
{
    worker_.stop();
}

bool SerialTaskChain::add(Job job)
{
    return jobs_.add([this, job = std::move(job)](Done done) {
        BackgroundWork::postToMainThread(&context_, [job, done = std::move(done)] { job(done); });
    });
}

void SerialTaskChain::offMainThread(std::function<void()> work, Done then)
{
    // The worker refuses only while the chain is being destroyed, when nothing waits for `then`.
    worker_.post([work = std::move(work), guard = QPointer<QObject>(&context_), then = std::move(then)]() mutable {
        work();
        BackgroundWork::postToMainThread(guard, std::move(then));
    });
}

} // namespace palomir
