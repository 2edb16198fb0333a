#include "UI/Design/PreviewPull.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace palomir {

// One timer and the pulls it runs. Owned by the application, so a later application (as in the
// suites) gets timers of its own.
class PreviewPull::Clock : public QObject {
public:
    Clock(std::chrono::milliseconds interval, QObject* parent) : QObject(parent)
    {
        timer_.setInterval(interval);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Clock::tick);
    }

    std::chrono::milliseconds interval() const { return timer_.intervalAsDuration(); }
    bool isRunning() const { return timer_.isActive(); }

    void add(PreviewPull* pull)
    {
        pulls_.push_back(pull);
        if (!timer_.isActive())
            timer_.start();
    }

    void remove(PreviewPull* pull)
    {
        pulls_.erase(std::remove(pulls_.begin(), pulls_.end(), pull), pulls_.end());
        if (pulls_.empty())
            timer_.stop();
    }

    // The clock of `interval`; made when `make` and none exists yet, else possibly none.
    static Clock* of(std::chrono::milliseconds interval, bool make)
    {
        auto& clocks = all();
        clocks.erase(std::remove(clocks.begin(), clocks.end(), nullptr), clocks.end());
        for (const QPointer<Clock>& clock : clocks)
            if (clock->interval() == interval)
                return clock;
        if (!make)
            return nullptr;
        clocks.emplace_back(new Clock(interval, QCoreApplication::instance()));
        return clocks.back();
    }

    static std::vector<QPointer<Clock>>& all()
    {
        static std::vector<QPointer<Clock>> clocks;
        return clocks;
    }

private:
    void tick()
    {
        // A pull may stop others or start new ones (a tile removed or shown meanwhile): run those
        // started when the tick began that are still started.
        const std::vector<PreviewPull*> due = pulls_;
        for (PreviewPull* pull : due)
            if (std::find(pulls_.begin(), pulls_.end(), pull) != pulls_.end())
                pull->pull_();
    }

    QTimer timer_;
    std::vector<PreviewPull*> pulls_;
};

PreviewPull::PreviewPull(std::chrono::milliseconds interval, std::function<void()> pull)
    : interval_(interval), pull_(std::move(pull))
{
}

PreviewPull::~PreviewPull()
{
    stop();
}

void PreviewPull::start()
{
    if (active_)
        return;
    active_ = true;
    Clock::of(interval_, true)->add(this);
}

void PreviewPull::stop()
{
    if (!active_)
        return;
    active_ = false;
    if (Clock* clock = Clock::of(interval_, false))
        clock->remove(this);
}

int PreviewPull::runningTimers()
{
    const auto& clocks = Clock::all();
    return int(std::count_if(clocks.begin(), clocks.end(),
                             [](const QPointer<Clock>& clock) { return clock && clock->isRunning(); }));
}

} // namespace palomir
