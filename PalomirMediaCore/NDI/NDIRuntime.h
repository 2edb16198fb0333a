#pragma once

// The NDI runtime's C interface as this bridge uses it: the records with the fields we fill or
// read, in the runtime's published order, and the signatures of the fifteen functions resolved by
// name. Written from the runtime's documented interface; the stand-in runtime in sim/ndi builds
// against the same declarations.

#include <cstdint>

namespace palomir::ndi {

struct Source {
    const char* name;
    const char* url;
};

struct FinderSettings {
    bool showLocalSources;
    const char* groups;
    const char* extraAddresses;
};

struct ReceiverSettings {
    Source source;
    std::int32_t colourFormat; // 0: BGRX or BGRA
    std::int32_t bandwidth;    // 100: highest
    bool allowVideoFields;
    const char* receiverName;
};

struct SenderSettings {
    const char* name;
    const char* groups;
    bool clockVideo;
    bool clockAudio;
};

struct VideoFrame {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t fourCC;
    std::int32_t frameRateNumerator;
    std::int32_t frameRateDenominator;
    float pictureAspectRatio;
    std::int32_t frameFormat; // 1: progressive
    std::int64_t timecode;
    std::uint8_t* data;
    std::int32_t lineStride;
    const char* metadata;
    std::int64_t timestamp;
};

struct AudioFrame {
    std::int32_t sampleRate;
    std::int32_t channels;
    std::int32_t samples;
    std::int64_t timecode;
    float* data; // planar: one plane per channel, channelStride bytes apart
    std::int32_t channelStride;
    const char* metadata;
    std::int64_t timestamp;
};

struct MetadataFrame;

enum FrameType : std::int32_t { kFrameNone = 0, kFrameVideo = 1, kFrameAudio = 2 };

constexpr std::uint32_t kFourCCBGRA = 'B' | ('G' << 8) | ('R' << 16) | (std::uint32_t('A') << 24);
constexpr std::uint32_t kFourCCBGRX = 'B' | ('G' << 8) | ('R' << 16) | (std::uint32_t('X') << 24);
constexpr std::int32_t kProgressive = 1;
constexpr std::int64_t kSynthesiseTimecode = INT64_MAX;

using InitializeFn = bool (*)();
using VersionFn = const char* (*)();
using FindCreateFn = void* (*)(const FinderSettings*);
using FindDestroyFn = void (*)(void*);
using FindGetCurrentSourcesFn = const Source* (*)(void*, std::uint32_t*);
using RecvCreateFn = void* (*)(const ReceiverSettings*);
using RecvDestroyFn = void (*)(void*);
using RecvCaptureFn = FrameType (*)(void*, VideoFrame*, AudioFrame*, MetadataFrame*, std::uint32_t);
using RecvFreeVideoFn = void (*)(void*, const VideoFrame*);
using RecvFreeAudioFn = void (*)(void*, const AudioFrame*);
using SendCreateFn = void* (*)(const SenderSettings*);
using SendDestroyFn = void (*)(void*);
using SendVideoFn = void (*)(void*, const VideoFrame*);
using SendAudioFn = void (*)(void*, const AudioFrame*);
using SendGetConnectionsFn = std::int32_t (*)(void*, std::uint32_t);

} // namespace palomir::ndi
