#pragma once

#include "Media/EncodedVideoSample.h"
#include "Media/MediaDescription.h"
#include "Media/RTPPacket.h"
#include "Media/VideoFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace palomir {

// Rebuilds the access units of one H.264 (RFC 6184) or H.265 (RFC 7798) RTP stream. Keeps the
// stream's parameter sets (from the session description and from the stream) and the format made
// from them. Owned and fed by one caller at a time, one packet after another; no locks.
class RTPVideoDepacketiser {
public:
    using Codec = RTSP::MediaDescription::Codec;

    // A camera that never ends an access unit or a fragment must not grow memory without bound;
    // a unit beyond this is dropped whole.
    static constexpr std::size_t kMaxAccessUnitBytes = 32u << 20;

    struct EncodedFrame {
        std::vector<std::uint8_t> data; // NAL units behind 4-byte big-endian lengths
        std::uint32_t timestamp = 0;    // as received
        std::int64_t clockRate = 1;
        bool isKeyframe = false;
        std::vector<std::vector<std::uint8_t>> parameterSets; // sps, pps or vps, sps, pps
        bool isHEVC = false;

        bool operator==(const EncodedFrame&) const = default;
    };

    // The bytes are in frame.data only: sample.data stays empty for an owner that wants a sample
    // to move them into, so no unit is copied for a form nobody asked for.
    struct AccessUnit {
        EncodedVideoSample sample;
        EncodedFrame frame;
        bool isKeyframe = false;
    };

    RTPVideoDepacketiser(Codec codec, std::int64_t clockRate, const std::vector<std::vector<std::uint8_t>>& parameterSets);

    // Present when this packet finished an access unit; at most one per call.
    std::optional<AccessUnit> append(const RTSP::RTPPacket& packet);

    Codec codec() const { return codec_; }
    std::int64_t clockRate() const { return clockRate_; }
    // Remade whenever the stream's parameter sets change; absent until they make one.
    std::shared_ptr<const VideoFormat> formatDescription() const { return format_; }
    std::int64_t framesWithoutFormat() const { return framesWithoutFormat_; }
    std::int64_t oversizedUnitsDropped() const { return oversizedUnitsDropped_; }

private:
    bool isHEVC() const { return RTSP::MediaDescription::isHEVC(codec_); }
    void appendH264(std::span<const std::uint8_t> payload);
    void appendHEVC(std::span<const std::uint8_t> payload);
    void appendAggregate(std::span<const std::uint8_t> units);
    void appendFragment(std::span<const std::uint8_t> header, std::uint8_t fuHeader, std::span<const std::uint8_t> body);
    void closeFragment();
    bool belongsInUnit(std::span<const std::uint8_t> nal);
    void add(std::span<const std::uint8_t> nal);
    void absorb(std::span<const std::uint8_t> nal);
    void buildFormatIfPossible();
    std::vector<std::vector<std::uint8_t>> storedSets() const;
    std::optional<AccessUnit> emit(std::uint32_t timestamp);
    std::optional<AccessUnit> takeUnit(std::uint32_t timestamp);
    bool containsKeyframe(std::span<const std::uint8_t> data) const;
    void dropOversized();

    Codec codec_;
    std::int64_t clockRate_;
    std::vector<std::uint8_t> pending_;
    std::optional<std::uint32_t> pendingTimestamp_;
    // Where the open fragment's length prefix lies in pending_: the fragment is rebuilt in place,
    // behind the unit's finished NAL units, so its bytes are copied once.
    std::optional<std::size_t> fragmentAt_;
    bool discarding_ = false; // the rest of an oversized access unit is being skipped
    std::optional<std::vector<std::uint8_t>> vps_;
    std::optional<std::vector<std::uint8_t>> sps_;
    std::optional<std::vector<std::uint8_t>> pps_;
    std::shared_ptr<const VideoFormat> format_;
    std::int64_t framesWithoutFormat_ = 0;
    std::int64_t oversizedUnitsDropped_ = 0;
};

} // namespace palomir
