#include "Router/VideohubBlockReader.h"

#include "Support/UTF8.h"

#include <algorithm>

namespace palomir {

bool VideohubBlockReader::ingest(std::string_view bytes, VideohubState& state)
{
    constexpr std::string_view kBlockEnd = "\n\n";
    buffer_ += bytes;
    std::size_t start = 0;
    for (std::size_t end, from = searched_; (end = buffer_.find(kBlockEnd, from)) != std::string::npos;
         start = from = end + kBlockEnd.size()) {
        std::string_view block(buffer_.data() + start, end - start);
        if (UTF8::isValid(block))
            state.apply(block);
    }
    buffer_.erase(0, start);
    // Resume one byte back next time, so a blank line split across two deliveries is found.
    searched_ = std::max(buffer_.size(), kBlockEnd.size() - 1) - (kBlockEnd.size() - 1);
    if (buffer_.size() <= kMaxBufferedBytes)
        return true;
    clear();
    return false;
}

void VideohubBlockReader::clear()
{
    buffer_.clear();
    searched_ = 0;
}

} // namespace palomir
