#include "Feed/MJPEGStreamScanner.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::uint8_t kStart[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kEnd[] = {0xFF, 0xD9};

std::ptrdiff_t find(const std::vector<std::uint8_t>& buffer, std::ptrdiff_t from, std::span<const std::uint8_t> marker)
{
    auto it = std::search(buffer.begin() + from, buffer.end(), marker.begin(), marker.end());
    return it == buffer.end() ? -1 : it - buffer.begin();
}

} // namespace

void MJPEGStreamScanner::append(std::span<const std::uint8_t> bytes, const PictureHandler& picture)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() > kMaxBuffered) {
        reset();
        return;
    }
    while (buffer_.size() >= 4) {
        const std::ptrdiff_t start = find(buffer_, 0, kStart);
        // Step back two bytes from where the previous scan stopped, so a marker split across two
        // deliveries is found; signed, as the previous scan may have stopped before byte 2.
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(start + 2, std::ptrdiff_t(searched_) - 2);
        const std::ptrdiff_t end = start < 0 ? -1 : find(buffer_, from, kEnd);
        if (end < 0) {
            searched_ = buffer_.size();
            return;
        }
        const std::size_t after = std::size_t(end) + sizeof(kEnd);
        picture(std::span<const std::uint8_t>(buffer_.data() + start, after - std::size_t(start)));
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(after));
        searched_ = 0;
    }
}

void MJPEGStreamScanner::reset()
{
    buffer_.clear();
    searched_ = 0;
}

} // namespace palomir
