#pragma once

#include "Media/AudioMediaDescription.h"
#include "Media/RTPPacket.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace palomir {

// Turns each RTP packet of a camera's audio stream into what it carries: G.711 expanded to 16-bit
// linear samples, or the AAC access units of an RFC 3640 MPEG4-GENERIC payload, each behind its
// own ADTS header. Keeps nothing between packets.
class RTPAudioDepacketiser {
public:
    struct PCM {
        std::vector<std::int16_t> samples; // interleaved when several channels
        double sampleRate = 0;
        std::int64_t channelCount = 1;
        bool operator==(const PCM&) const = default;
    };
    struct AACADTS {
        std::vector<std::uint8_t> frame; // 7-byte ADTS header, then the raw access unit
        bool operator==(const AACADTS&) const = default;
    };
    using DecodedAudio = std::variant<PCM, AACADTS>;

    // What the ADTS header takes from the AudioSpecificConfig.
    struct ADTSPrefix {
        std::uint8_t profile = 0; // audio object type minus 1
        std::uint8_t samplingIndex = 0;
        std::uint8_t channelConfiguration = 0;

        static std::optional<ADTSPrefix> parse(std::span<const std::uint8_t> audioSpecificConfig);
        std::array<std::uint8_t, 7> header(std::size_t payloadLength) const;
    };

    static constexpr std::size_t kADTSHeaderBytes = 7;
    // The ADTS frame length field has 13 bits.
    static constexpr std::size_t kMaxADTSFrameBytes = 8191;
    static constexpr std::int64_t kMaxFieldBits = 32;

    explicit RTPAudioDepacketiser(RTSP::AudioMediaDescription description) : description_(std::move(description)) {}

    const RTSP::AudioMediaDescription& description() const { return description_; }

    std::vector<DecodedAudio> append(const RTSP::RTPPacket& packet) const;

    static const std::array<std::int16_t, 256>& uLawTable();
    static const std::array<std::int16_t, 256>& aLawTable();

private:
    std::vector<DecodedAudio> decodeAAC(std::span<const std::uint8_t> payload) const;

    RTSP::AudioMediaDescription description_;
};

} // namespace palomir
