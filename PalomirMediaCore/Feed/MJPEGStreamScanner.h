#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace palomir {

// Cuts whole JPEG pictures (FF D8 FF … FF D9) out of an MJPEG byte stream as it arrives, whatever
// the multipart framing around them. Bytes before a start marker are dropped as they arrive, so the
// buffer holds at most the picture being received; bytes searched once are not searched again; and
// it is bounded: a picture longer than kMaxBuffered bytes is thrown away.
class MJPEGStreamScanner {
public:
    static constexpr std::size_t kMaxBuffered = 4 * 1024 * 1024;
    using PictureHandler = std::function<void(std::span<const std::uint8_t>)>;

    // Appends one delivery and hands every complete picture in order to `picture`.
    void append(std::span<const std::uint8_t> bytes, const PictureHandler& picture);
    void reset();
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    bool inPicture_ = false; // the buffer begins with a start marker
    std::size_t searched_ = 0; // where the search for the end marker resumes
};

} // namespace palomir
