#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace palomir {

// Received bytes on their way from a socket's read thread to the actor that reads them: queued
// under a lock up to a bound, and taken in one batch by the one take job in flight. Bytes belong
// to the connection the actor accepted when they came, so a take job posted for a connection that
// has since been replaced neither drops nor misreads the next connection's bytes.
class InboundQueue {
public:
    struct Batch {
        std::uint64_t connection = 0; // whose bytes these are; 0: none accepted
        std::vector<std::uint8_t> bytes;
        bool overflowed = false; // more than the bound came before this take: the bytes are gone
    };

    explicit InboundQueue(std::size_t limit) : limit_(limit) {}

    // From now on only `connection`'s bytes are queued (0: none); whatever is queued is dropped.
    void accept(std::uint64_t connection);

    // On the read thread. True when the caller must post a take job: none is in flight yet. Bytes
    // that find the queue empty are kept as they come, without a copy.
    bool push(std::uint64_t connection, std::vector<std::uint8_t> bytes);

    // On the actor, by the take job: everything queued, and the next push posts a new job.
    Batch take();

private:
    const std::size_t limit_;
    std::mutex lock_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t connection_ = 0;
    bool overflowed_ = false;
    bool takePosted_ = false;
};

} // namespace palomir
