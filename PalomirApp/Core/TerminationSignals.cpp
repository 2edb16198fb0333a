/*
 * Carries a signal into the event loop through a pipe: the handler writes a byte, the notifier on
 * the read end wakes, and `drain()` emits `requested()`. The pipe ends are file-scope because a
 * signal handler receives no object.
 */
#include "Core/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace palomir {

namespace {

constexpr std::array kSignals {SIGINT, SIGTERM, SIGHUP};

// The pipe's ends; a handler may touch only async-signal-safe state.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[kSignals.size()];

extern "C" void onTerminationSignal(int)
{
    // `write` may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Made only once the pipe exists; the destructor takes a missing notifier to mean no handler
    // was installed.
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < kSignals.size(); ++index)
        ::sigaction(kSignals[index], &action, &previous[index]);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // Dispositions go back before the pipe closes, so no handler writes to a closed descriptor.
    for (std::size_t index = 0; index < kSignals.size(); ++index)
        ::sigaction(kSignals[index], &previous[index], nullptr);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::drain()
{
    char bytes[64];
    // Signals that arrived together become one request; the non-blocking read ends the loop when
    // the pipe is empty.
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    emit requested();
}

} // namespace palomir
