#include "Router/VideohubBlockReader.h"

#include "Support/UTF8.h"

namespace palomir {

bool VideohubBlockReader::ingest(std::string_view bytes, VideohubState& state)
{
    constexpr std::string_view kBlockEnd = "\n\n";
    buffer_ += bytes;
    std::size_t start = 0;
    for (std::size_t end; (end = buffer_.find(kBlockEnd, start)) != std::string::npos; start = end + kBlockEnd.size()) {
        std::string_view block(buffer_.data() + start, end - start);
        if (UTF8::isValid(block))
            state.apply(block);
    }
    buffer_.erase(0, start);
    if (buffer_.size() <= kMaxBufferedBytes)
        return true;
    buffer_.clear();
    return false;
}

} // namespace palomir
