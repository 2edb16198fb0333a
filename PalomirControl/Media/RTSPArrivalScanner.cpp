#include "Media/RTSPArrivalScanner.h"

#include "Media/RTSPInterleavedFrame.h"
#include "Media/RTSPReply.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::size_t kTimestampAt = RTSPInterleavedFrame::kHeaderBytes + 4;
constexpr std::size_t kMarkerAt = RTSPInterleavedFrame::kHeaderBytes + 1;
constexpr std::uint8_t kMarkerBit = 0x80;

} // namespace

RTSPArrivalScanner::RTSPArrivalScanner(std::shared_ptr<const std::atomic<std::uint8_t>> videoChannel)
    : videoChannel_(std::move(videoChannel))
{
}

bool RTSPArrivalScanner::completesWork(std::span<const std::uint8_t> bytes)
{
    bool work = false;
    while (!bytes.empty()) {
        if (mode_ == Mode::lost)
            return true;
        if (mode_ == Mode::message) {
            bytes = readMessage(bytes, work);
        } else if (rest_ > 0) {
            const std::size_t taken = std::min(rest_, bytes.size());
            rest_ -= taken;
            bytes = bytes.subspan(taken);
            work = work || (rest_ == 0 && packetIsWork_);
        } else if (headBytes_ == 0 && bytes[0] != RTSPInterleavedFrame::kMarker) {
            mode_ = Mode::message;
        } else {
            bytes = readHead(bytes);
            work = work || (headBytes_ == 0 && rest_ == 0 && packetIsWork_);
        }
    }
    return work;
}

// Adds to the packet's head; once it is whole, judges the packet and counts what follows it.
std::span<const std::uint8_t> RTSPArrivalScanner::readHead(std::span<const std::uint8_t> bytes)
{
    const auto wanted = [this] {
        if (headBytes_ < RTSPInterleavedFrame::kHeaderBytes)
            return RTSPInterleavedFrame::kHeaderBytes;
        const std::size_t length = std::size_t {head_[2]} << 8 | head_[3];
        return RTSPInterleavedFrame::kHeaderBytes + std::min(length, kHeadBytes - RTSPInterleavedFrame::kHeaderBytes);
    };
    while (!bytes.empty() && headBytes_ < wanted()) {
        head_[headBytes_++] = bytes[0];
        bytes = bytes.subspan(1);
    }
    if (headBytes_ < wanted())
        return bytes;
    const std::size_t length = std::size_t {head_[2]} << 8 | head_[3];
    packetIsWork_ = headEndsWork();
    rest_ = RTSPInterleavedFrame::kHeaderBytes + length - headBytes_;
    headBytes_ = 0;
    return bytes;
}

bool RTSPArrivalScanner::headEndsWork()
{
    const std::size_t length = std::size_t {head_[2]} << 8 | head_[3];
    if (head_[1] != videoChannel_->load() || length < kHeadBytes - RTSPInterleavedFrame::kHeaderBytes)
        return true;
    if (head_[kMarkerAt] & kMarkerBit) {
        videoTimestamp_.reset();
        return true;
    }
    const std::uint32_t timestamp = std::uint32_t {head_[kTimestampAt]} << 24 | std::uint32_t {head_[kTimestampAt + 1]} << 16
        | std::uint32_t {head_[kTimestampAt + 2]} << 8 | head_[kTimestampAt + 3];
    // A picture whose last packet carried no marker ends where the next one begins.
    const bool nextPicture = videoTimestamp_ && *videoTimestamp_ != timestamp;
    videoTimestamp_ = timestamp;
    return nextPicture;
}

// Adds to the message under way; once it is whole, gives back what follows it.
std::span<const std::uint8_t> RTSPArrivalScanner::readMessage(std::span<const std::uint8_t> bytes, bool& work)
{
    work = true;
    const std::size_t taken = std::min(kMaxMessageBytes - message_.size(), bytes.size());
    message_.insert(message_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    std::size_t length = 0;
    RTSPReply::take(message_, length);
    if (length == 0)
        length = RTSPReply::foreignMessageLength(message_);
    const std::size_t after = message_.size() - length;
    if (length == 0 || after > taken) {
        if (message_.size() >= kMaxMessageBytes || length != 0) {
            mode_ = Mode::lost;
            std::vector<std::uint8_t>().swap(message_);
        }
        return bytes.subspan(taken);
    }
    message_.clear();
    mode_ = Mode::packets;
    return bytes.subspan(taken - after);
}

} // namespace palomir
