#include "Media/RTPVideoDepacketiser.h"

#include "Media/RTSP.h"

#include <algorithm>
#include <utility>

namespace palomir {

namespace {

constexpr std::uint8_t kH264TypeMask = 0x1F;
constexpr std::uint8_t kH264SPS = 7, kH264PPS = 8, kH264Delimiter = 9, kH264IDR = 5;
constexpr std::uint8_t kH264STAPA = 24, kH264FUA = 28;
constexpr std::uint8_t kHEVCVPS = 32, kHEVCSPS = 33, kHEVCPPS = 34, kHEVCDelimiter = 35;
constexpr std::uint8_t kHEVCLastSingle = 47, kHEVCAggregate = 48, kHEVCFragment = 49;
constexpr std::uint8_t kHEVCFirstIRAP = 16, kHEVCLastIRAP = 21; // BLA, IDR and CRA pictures
constexpr std::uint8_t kFUStart = 0x80, kFUEnd = 0x40;
constexpr std::size_t kLengthBytes = VideoFormat::kLengthPrefixBytes;

std::uint8_t h264Type(std::uint8_t header) { return header & kH264TypeMask; }
std::uint8_t hevcType(std::uint8_t header) { return (header >> 1) & 0x3F; }

void writeLength32(std::uint8_t* out, std::size_t length)
{
    out[0] = static_cast<std::uint8_t>(length >> 24);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
}

} // namespace

RTPVideoDepacketiser::RTPVideoDepacketiser(Codec codec, std::int64_t clockRate,
                                           const std::vector<std::vector<std::uint8_t>>& parameterSets)
    : codec_(codec)
    // The session description refuses rates beyond the 32-bit time scale; held here as well so a
    // depacketiser made some other way can never overflow it.
    , clockRate_(std::clamp<std::int64_t>(clockRate, 1, RTSP::kMaxClockRate))
{
    for (const auto& set : parameterSets)
        absorb(set);
    buildFormatIfPossible();
}

std::optional<RTPVideoDepacketiser::AccessUnit> RTPVideoDepacketiser::append(const RTSP::RTPPacket& packet)
{
    std::optional<AccessUnit> result;
    if (pendingTimestamp_ && *pendingTimestamp_ != packet.timestamp)
        result = emit(*pendingTimestamp_);
    pendingTimestamp_ = packet.timestamp;
    if (!discarding_) {
        if (isHEVC())
            appendHEVC(packet.payload);
        else
            appendH264(packet.payload);
    }
    // One unit per call: when the older unit came out, this packet's unit waits for the next
    // change of timestamp even though its marker is set.
    if (packet.marker && !result) {
        result = emit(packet.timestamp);
        pendingTimestamp_.reset();
    }
    return result;
}

void RTPVideoDepacketiser::appendH264(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return;
    const auto type = h264Type(payload[0]);
    if (type >= 1 && type <= 23) {
        add(payload);
    } else if (type == kH264STAPA) {
        appendAggregate(payload.subspan(1));
    } else if (type == kH264FUA && payload.size() >= 3) {
        const std::uint8_t header = (payload[0] & 0xE0) | (payload[1] & kH264TypeMask);
        appendFragment(std::span(&header, 1), payload[1], payload.subspan(2));
    }
}

void RTPVideoDepacketiser::appendHEVC(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 2)
        return;
    const auto type = hevcType(payload[0]);
    if (type <= kHEVCLastSingle) {
        add(payload);
    } else if (type == kHEVCAggregate) {
        appendAggregate(payload.subspan(2));
    } else if (type == kHEVCFragment && payload.size() >= 4) {
        const std::uint8_t fuHeader = payload[2];
        const std::uint8_t header[2] = {static_cast<std::uint8_t>((payload[0] & 0x81) | ((fuHeader & 0x3F) << 1)), payload[1]};
        appendFragment(header, fuHeader, payload.subspan(3));
    }
}

void RTPVideoDepacketiser::appendAggregate(std::span<const std::uint8_t> units)
{
    while (units.size() >= 2) {
        const std::size_t size = static_cast<std::size_t>(units[0] << 8 | units[1]);
        units = units.subspan(2);
        if (size == 0 || size > units.size())
            return;
        add(units.first(size));
        units = units.subspan(size);
    }
}

void RTPVideoDepacketiser::appendFragment(std::span<const std::uint8_t> header, std::uint8_t fuHeader,
                                          std::span<const std::uint8_t> body)
{
    if (fuHeader & kFUStart) {
        if (fragmentAt_)
            pending_.resize(*fragmentAt_); // an unfinished fragment is dropped
        fragmentAt_ = pending_.size();
        pending_.resize(pending_.size() + kLengthBytes);
        pending_.insert(pending_.end(), header.begin(), header.end());
    } else if (!fragmentAt_) {
        return;
    }
    // Counted as if the length prefix were not there yet, as for a NAL unit added whole.
    if (pending_.size() - kLengthBytes + body.size() > kMaxAccessUnitBytes) {
        dropOversized();
        return;
    }
    pending_.insert(pending_.end(), body.begin(), body.end());
    if (fuHeader & kFUEnd)
        closeFragment();
}

// The fragment's NAL unit is whole: it gets its length, or leaves the unit as add() would leave it out.
void RTPVideoDepacketiser::closeFragment()
{
    const std::size_t at = *std::exchange(fragmentAt_, std::nullopt);
    const auto nal = std::span(pending_).subspan(at + kLengthBytes);
    if (!belongsInUnit(nal)) {
        pending_.resize(at);
        return;
    }
    if (pending_.size() > kMaxAccessUnitBytes) {
        dropOversized();
        return;
    }
    writeLength32(pending_.data() + at, nal.size());
}

// False for what a unit never carries: delimiters, and parameter sets, which are taken in here.
bool RTPVideoDepacketiser::belongsInUnit(std::span<const std::uint8_t> nal)
{
    bool parameterSet = false;
    if (isHEVC()) {
        const auto type = hevcType(nal[0]);
        if (type == kHEVCDelimiter)
            return false;
        parameterSet = type >= kHEVCVPS && type <= kHEVCPPS;
    } else {
        const auto type = h264Type(nal[0]);
        if (type == kH264Delimiter)
            return false;
        parameterSet = type == kH264SPS || type == kH264PPS;
    }
    if (parameterSet) {
        absorb(nal);
        buildFormatIfPossible();
    }
    return !parameterSet;
}

// Goes in front of an open fragment, which goes on behind it.
void RTPVideoDepacketiser::add(std::span<const std::uint8_t> nal)
{
    if (nal.empty() || !belongsInUnit(nal))
        return;
    const std::size_t at = fragmentAt_.value_or(pending_.size());
    if (at + kLengthBytes + nal.size() > kMaxAccessUnitBytes) {
        dropOversized();
        return;
    }
    std::uint8_t length[kLengthBytes];
    writeLength32(length, nal.size());
    const auto where = pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(at), std::begin(length), std::end(length));
    pending_.insert(where + kLengthBytes, nal.begin(), nal.end());
    if (fragmentAt_)
        *fragmentAt_ += kLengthBytes + nal.size();
}

void RTPVideoDepacketiser::absorb(std::span<const std::uint8_t> nal)
{
    if (nal.empty())
        return;
    std::optional<std::vector<std::uint8_t>>* slot = nullptr;
    if (isHEVC()) {
        const auto type = hevcType(nal[0]);
        slot = type == kHEVCVPS ? &vps_ : type == kHEVCSPS ? &sps_ : type == kHEVCPPS ? &pps_ : nullptr;
    } else {
        const auto type = h264Type(nal[0]);
        slot = type == kH264SPS ? &sps_ : type == kH264PPS ? &pps_ : nullptr;
    }
    if (slot && !(*slot && std::ranges::equal(**slot, nal)))
        slot->emplace(nal.begin(), nal.end());
}

std::vector<std::vector<std::uint8_t>> RTPVideoDepacketiser::storedSets() const
{
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto* set : {isHEVC() ? &vps_ : nullptr, &sps_, &pps_})
        if (set && *set)
            sets.push_back(**set);
    return sets;
}

// A new format whenever the stored sets differ from the current format's: after a camera changes
// resolution its owners need a new decoder, and pictures would corrupt under the old one. When the
// new sets make no format, units are dropped (counted) until sets arrive that do.
void RTPVideoDepacketiser::buildFormatIfPossible()
{
    if (!sps_ || !pps_ || (isHEVC() && !vps_))
        return;
    auto sets = storedSets();
    if (format_ && format_->parameterSets == sets)
        return;
    format_ = VideoFormat::make(isHEVC() ? VideoFormat::Codec::hevc : VideoFormat::Codec::h264, std::move(sets));
}

// An open fragment is no part of the unit: it goes on into the next, as it would have whole.
std::optional<RTPVideoDepacketiser::AccessUnit> RTPVideoDepacketiser::emit(std::uint32_t timestamp)
{
    discarding_ = false;
    if (!fragmentAt_)
        return takeUnit(timestamp);
    const auto at = static_cast<std::ptrdiff_t>(*fragmentAt_);
    std::vector<std::uint8_t> open(pending_.begin() + at, pending_.end());
    pending_.resize(*fragmentAt_);
    auto unit = takeUnit(timestamp);
    pending_.insert(pending_.end(), open.begin(), open.end());
    fragmentAt_ = 0;
    return unit;
}

// pending_, the finished NAL units only, as a unit.
std::optional<RTPVideoDepacketiser::AccessUnit> RTPVideoDepacketiser::takeUnit(std::uint32_t timestamp)
{
    if (pending_.empty())
        return std::nullopt;
    auto sets = storedSets();
    if (!sps_ || !pps_ || (isHEVC() && !vps_) || !format_) {
        ++framesWithoutFormat_;
        pending_.clear();
        return std::nullopt;
    }
    const bool isKeyframe = containsKeyframe(pending_);
    AccessUnit unit{
        .sample = {.data = {}, .format = format_, .presentationTime = static_cast<std::int64_t>(timestamp),
                   .timeScale = static_cast<std::int32_t>(clockRate_), .isKeyframe = isKeyframe},
        .frame = {.data = {}, .timestamp = timestamp, .clockRate = clockRate_, .isKeyframe = isKeyframe,
                  .parameterSets = std::move(sets), .isHEVC = isHEVC()},
        .isKeyframe = isKeyframe,
    };
    // The unit takes the bytes themselves; the next unit starts with room for as much.
    unit.frame.data.swap(pending_);
    pending_.reserve(unit.frame.data.size());
    return unit;
}

bool RTPVideoDepacketiser::containsKeyframe(std::span<const std::uint8_t> data) const
{
    while (data.size() >= kLengthBytes + 1) {
        const std::size_t length = std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 | std::size_t{data[2]} << 8 | data[3];
        data = data.subspan(kLengthBytes);
        if (length < 1 || length > data.size())
            return false;
        if (isHEVC()) {
            const auto type = hevcType(data[0]);
            if (type >= kHEVCFirstIRAP && type <= kHEVCLastIRAP)
                return true;
        } else if (h264Type(data[0]) == kH264IDR) {
            return true;
        }
        data = data.subspan(length);
    }
    return false;
}

void RTPVideoDepacketiser::dropOversized()
{
    // Hand the memory back: an oversized unit is a faulty camera, not a size to keep ready for.
    std::vector<std::uint8_t>().swap(pending_);
    fragmentAt_.reset();
    discarding_ = true;
    ++oversizedUnitsDropped_;
}

} // namespace palomir
