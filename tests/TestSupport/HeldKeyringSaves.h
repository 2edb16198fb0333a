#pragma once

#include "TestSupport/MemorySecretBackend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace palomir::test {

// Holds the in-memory keyring's saves for a caller that must not wait for them. Should it wait
// after all, the saves are let go once `patience` has passed without returned(), so the test fails
// on releasedLate() rather than hanging. The end of the scope lets them go too.
class HeldKeyringSaves {
public:
    explicit HeldKeyringSaves(MemorySecretBackend& backend,
                              std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~HeldKeyringSaves();
    HeldKeyringSaves(const HeldKeyringSaves&) = delete;
    HeldKeyringSaves& operator=(const HeldKeyringSaves&) = delete;

    // The call under test is back: the saves stay held until release().
    void returned();
    // The call under test was still waiting when patience ran out.
    bool releasedLate() const;
    void release();

private:
    MemorySecretBackend& backend_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool returned_ = false;
    bool releasedLate_ = false;
    std::jthread safety_;
};

} // namespace palomir::test
