#pragma once

namespace palomir {

// Favours the calling thread over ordinary desktop work, for threads that must keep time when the
// computer is busy (capture callbacks, encoders). On a desktop the RealtimeKit service is asked
// over the system bus, as audio servers ask it; otherwise, or when it refuses, the thread takes
// the most favoured niceness RLIMIT_NICE allows, up to the one wanted. Threads the caller makes
// afterwards inherit the result. When neither gives the thread anything, one line goes to the
// diagnostics log, once per process. Never makes a thread less favoured than it was.
class ThreadPriority {
public:
    enum class Grant { realtimeKit, nicenessLimit, alreadyHeld, none };

    // How long the RealtimeKit call may take before the thread goes on without it.
    static constexpr int kRealtimeKitTimeoutMillis = 500;

    // `niceness` is the wanted nice value (-20 … 19, lower is more favoured).
    static Grant raiseCurrent(int niceness);
};

} // namespace palomir
