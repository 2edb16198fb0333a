#include "Support/InboundQueue.h"

namespace palomir {

void InboundQueue::accept(std::uint64_t connection)
{
    std::lock_guard guard(lock_);
    std::vector<std::uint8_t>().swap(bytes_);
    overflowed_ = false;
    connection_ = connection;
}

bool InboundQueue::push(std::uint64_t connection, std::vector<std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    if (connection == 0 || connection != connection_ || overflowed_)
        return false;
    if (bytes_.size() + bytes.size() > limit_) {
        overflowed_ = true;
        std::vector<std::uint8_t>().swap(bytes_);
    } else if (bytes_.empty()) {
        bytes_.swap(bytes);
    } else {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    if (takePosted_)
        return false;
    takePosted_ = true;
    return true;
}

InboundQueue::Batch InboundQueue::take()
{
    std::lock_guard guard(lock_);
    takePosted_ = false;
    Batch batch {connection_, {}, overflowed_};
    batch.bytes.swap(bytes_);
    overflowed_ = false;
    return batch;
}

} // namespace palomir
