#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace palomir {

// A named thread that its owner waits for with a limit. When it ends within the limit it is
// joined; otherwise it is left to finish on its own, so its body must hold (shared) everything it
// touches. Waiting from inside the thread itself always takes the full limit.
class BoundedThread {
public:
    BoundedThread() = default;
    // Starts body on a new thread named `name` (the OS keeps a compact form, see ThreadName).
    BoundedThread(std::string name, std::function<void()> body);
    ~BoundedThread();
    BoundedThread(BoundedThread&&) noexcept = default;
    BoundedThread& operator=(BoundedThread&& other) noexcept;
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    bool started() const { return thread_.joinable(); }

    // Waits until the body has returned or `limit` has passed; true when it returned. Either way
    // the thread is released afterwards (joined or detached).
    bool finish(std::chrono::milliseconds limit);

    // Lets the thread run on without waiting (used by a thread that ends its own run).
    void release();

private:
    struct Done;
    std::thread thread_;
    std::shared_ptr<Done> done_;
};

} // namespace palomir
