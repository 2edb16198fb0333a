#include "Feed/MJPEGStreamScanner.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::uint8_t kStart[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kEnd[] = {0xFF, 0xD9};

std::ptrdiff_t find(const std::vector<std::uint8_t>& buffer, std::size_t from, std::span<const std::uint8_t> marker)
{
    auto it = std::search(buffer.begin() + std::ptrdiff_t(from), buffer.end(), marker.begin(), marker.end());
    return it == buffer.end() ? -1 : it - buffer.begin();
}

} // namespace

void MJPEGStreamScanner::append(std::span<const std::uint8_t> bytes, const PictureHandler& picture)
{
    if (buffer_.size() + bytes.size() > kMaxBuffered) {
        reset();
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t done = 0; // bytes at the front already handed out or dropped
    for (;;) {
        if (!inPicture_) {
            const std::ptrdiff_t start = find(buffer_, done, kStart);
            if (start < 0) {
                // Junk: keep only its last bytes, which may begin a start marker split across deliveries.
                done = std::max(done, buffer_.size() - std::min(buffer_.size(), sizeof(kStart) - 1));
                break;
            }
            done = std::size_t(start);
            inPicture_ = true;
            searched_ = done + 2;
        }
        const std::ptrdiff_t end = find(buffer_, searched_, kEnd);
        if (end < 0) {
            // Step back one byte, so an end marker split across deliveries is found.
            searched_ = buffer_.size() - 1;
            break;
        }
        const std::size_t after = std::size_t(end) + sizeof(kEnd);
        picture(std::span<const std::uint8_t>(buffer_.data() + done, after - done));
        done = after;
        inPicture_ = false;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(done));
    if (inPicture_)
        searched_ -= done;
}

void MJPEGStreamScanner::reset()
{
    buffer_.clear();
    inPicture_ = false;
    searched_ = 0;
}

} // namespace palomir
