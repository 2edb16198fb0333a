#include "Media/RTSPInterleavedReader.h"

#include "Media/RTSPInterleavedFrame.h"

#include <algorithm>

namespace palomir {

bool RTSPInterleavedReader::read(std::span<const std::uint8_t> bytes, Visitor& visitor)
{
    if (!paused_ && finishHeld(bytes, visitor) && !paused_)
        hold(bytes.subspan(cut(bytes, visitor)));
    else
        hold(bytes);
    return heldBytes() <= limit_;
}

bool RTSPInterleavedReader::resume(Visitor& visitor)
{
    paused_ = false;
    return read({}, visitor);
}

void RTSPInterleavedReader::hold(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    if (front_ > 0) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(front_));
        front_ = 0;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
}

// Reads what is held, taking from `bytes` only what completes it. True when nothing is held any
// more, so the rest of `bytes` can be read in place.
bool RTSPInterleavedReader::finishHeld(std::span<const std::uint8_t>& bytes, Visitor& visitor)
{
    while (heldBytes() > 0 && !paused_) {
        const auto front = held();
        if (front[0] == RTSPInterleavedFrame::kMarker) {
            const std::size_t wanted = front.size() < RTSPInterleavedFrame::kHeaderBytes
                ? RTSPInterleavedFrame::kHeaderBytes
                : RTSPInterleavedFrame::kHeaderBytes + (std::size_t {front[2]} << 8 | front[3]);
            if (front.size() < wanted) {
                if (bytes.empty())
                    return false;
                const std::size_t taken = std::min(wanted - front.size(), bytes.size());
                hold(bytes.first(taken));
                bytes = bytes.subspan(taken);
                continue;
            }
        } else {
            // A message's length is known only once its head is whole: it takes everything.
            hold(bytes);
            bytes = {};
        }
        const std::size_t consumed = cut(held(), visitor);
        front_ += consumed;
        if (front_ == held_.size()) {
            held_.clear();
            front_ = 0;
        } else if (consumed == 0) {
            return false;
        }
    }
    return heldBytes() == 0;
}

// Everything complete at the front of `bytes`, until a reply pauses the reading; how much that was.
std::size_t RTSPInterleavedReader::cut(std::span<const std::uint8_t> bytes, Visitor& visitor)
{
    std::size_t at = 0;
    while (!paused_ && at < bytes.size()) {
        const auto rest = bytes.subspan(at);
        if (rest[0] == RTSPInterleavedFrame::kMarker) {
            const auto frame = RTSPInterleavedFrame::at(rest);
            if (!frame)
                break;
            at += frame->length;
            visitor.packet(frame->channel, frame->payload);
            continue;
        }
        std::size_t consumed = 0;
        if (auto reply = RTSPReply::take(rest, consumed)) {
            at += consumed;
            paused_ = true;
            visitor.reply(std::move(*reply));
        } else if (const auto foreign = RTSPReply::foreignMessageLength(rest)) {
            at += foreign;
            visitor.skipped();
        } else {
            break;
        }
    }
    return at;
}

} // namespace palomir
