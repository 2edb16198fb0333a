#pragma once

#include "NDI/NDIRuntime.h"
#include "Support/MonotonicClock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace palomir {

// The NDI runtime loaded at run time. Until it loads, each use may try again, at most once every
// kRetryInterval, so a runtime installed while the application runs appears without a restart. Once
// loaded it stays loaded (and initialised) for the life of the process.
class NDILibrary {
public:
    struct Functions {
        ndi::InitializeFn initialize;
        ndi::VersionFn version;
        ndi::FindCreateFn findCreate;
        ndi::FindDestroyFn findDestroy;
        ndi::FindGetCurrentSourcesFn findGetCurrentSources;
        ndi::RecvCreateFn recvCreate;
        ndi::RecvDestroyFn recvDestroy;
        ndi::RecvCaptureFn recvCapture;
        ndi::RecvFreeVideoFn recvFreeVideo;
        ndi::RecvFreeAudioFn recvFreeAudio;
        ndi::SendCreateFn sendCreate;
        ndi::SendDestroyFn sendDestroy;
        ndi::SendVideoFn sendVideo;
        ndi::SendAudioFn sendAudio;
        ndi::SendGetConnectionsFn sendGetConnections;
    };
    using Clock = MonotonicClock;

    static constexpr std::chrono::seconds kRetryInterval {5};

    NDILibrary(std::vector<std::string> searchList, Clock clock);
    NDILibrary(const NDILibrary&) = delete;
    NDILibrary& operator=(const NDILibrary&) = delete;

    // The process's runtime, searched for in the runtime's usual places and in ../lib beside the
    // executable. Never destroyed.
    static NDILibrary& shared();

    // The resolved functions, or none while the runtime is absent (may attempt a load first).
    const Functions* functions();
    // The runtime's version text, valid for the process; empty while absent.
    const char* version();
    // Times a library was looked for (for tests of the retry policy).
    int attempts() const;

private:
    struct CloseLibrary {
        void operator()(void* handle) const;
    };

    bool tryLoad();

    const std::vector<std::string> searchList_;
    const Clock clock_;
    mutable std::mutex lock_;
    std::unique_ptr<void, CloseLibrary> handle_;
    Functions functions_ {};
    std::atomic<bool> loaded_ {false}; // set once; the functions are then read without the lock
    std::string version_;
    bool everAttempted_ = false;
    std::chrono::steady_clock::time_point lastAttempt_ {};
    int attempts_ = 0;
};

} // namespace palomir
