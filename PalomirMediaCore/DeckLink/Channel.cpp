#include "DeckLink/Channel.h"

#include "DeckLink/DeckLinkDeviceList.h"
#include "DeckLink/DeckLinkLibrary.h"
#include "DeckLink/DeckLinkRef.h"
#include "DeckLink/FormatDetector.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Writer/ChannelWriter.h"
#include "Writer/WriterFormat.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace palomir {

namespace {

std::string startFailureReason(DeckLinkResult result)
{
    switch (static_cast<std::uint32_t>(result)) {
    case 0x80000001u:
        return "E_NOTIMPL — unsupported on this device";
    case 0x80000002u:
        return "E_OUTOFMEMORY";
    case 0x80000003u:
        return "E_INVALIDARG — the hardware rejected the arguments";
    case 0x80000006u:
        return "E_HANDLE";
    case 0x80000008u:
        return "E_FAIL";
    case 0x80000009u:
        return "E_ACCESSDENIED — the input is held by another application";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "HRESULT 0x%08x", static_cast<unsigned>(result));
        return text;
    }
    }
}

// A caller's fixed text field read up to its first NUL, never past the field.
template <std::size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Raises `target` to `value` when larger; the status read lowers it by exchange.
void raise(std::atomic<float>& target, float value)
{
    float current = target.load(std::memory_order_relaxed);
    while (value > current && !target.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

template <std::size_t N>
void copyDetail(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

Channel::Channel(const PalomirChannelConfig& config) : config_(config) {}

Channel::~Channel()
{
    teardown();
}

std::string Channel::quotedName() const
{
    return "\"" + displayName_ + "\"";
}

bool Channel::refuseInput(DeckLinkResult result, const char* held, const char* refused, std::string& err)
{
    bool denied = result == kDeckLinkAccessDenied;
    health_ = denied ? PALOMIR_HEALTH_IN_USE : PALOMIR_HEALTH_DEVICE_ERROR;
    err = quotedName() + (denied ? held : refused);
    return false;
}

void Channel::setDetail(const std::string& text)
{
    std::lock_guard lock(statusLock_);
    detail_ = text;
}

bool Channel::open(std::string& err)
{
    DeckLinkRef<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
    if (!iterator) {
        err = "Blackmagic Desktop Video is not installed on this computer.";
        return false;
    }
    DeckLinkRef<IDeckLink> device;
    for (std::uint32_t step = 0; step <= config_.deviceIndex; ++step) {
        if (iterator->Next(device.put()) != kDeckLinkOK || !device) {
            err = "The selected capture device is no longer present.";
            return false;
        }
    }
    iterator.reset();
    device_ = device.get();
    device_->AddRef();
    DeckLinkString name = nullptr;
    if (device_->GetDisplayName(&name) == kDeckLinkOK)
        displayName_ = cfStringToUtf8(name);
    if (device_->QueryInterface(kIIDInput, reinterpret_cast<void**>(&input_)) != kDeckLinkOK || !input_) {
        input_ = nullptr;
        err = "Device " + quotedName() +
              " does not offer a capture input, or Desktop Video is older than the SDK Palomir was built against.";
        return false;
    }
    DeckLinkRef<IDeckLinkProfileAttributes> attributes;
    if (device_->QueryInterface(kIIDProfileAttributes, attributes.putVoid()) == kDeckLinkOK && attributes) {
        bool flag = false;
        if (attributes->GetFlag(kAttributeSupportsCaptureGroup, &flag) == kDeckLinkOK)
            supportsCaptureGroupSync_ = flag;
        attributes->GetInt(kAttributeTopologicalID, &topologicalID_);
        attributes->GetInt(kAttributeSubDeviceIndex, &subDeviceIndex_);
    }
    return true;
}

bool Channel::detectFormat(std::uint32_t timeoutMs, std::string& err)
{
    if (!input_) {
        err = "Device " + quotedName() + " refused to open for capture.";
        return false;
    }
    auto* detector = new FormatDetector;
    input_->SetCallback(detector);
    DeckLinkResult enabled = input_->EnableVideoInput(kModeHD1080p2997, kFormat8BitYUV, kVideoInputEnableFormatDetection);
    if (enabled != kDeckLinkOK) {
        input_->SetCallback(nullptr);
        detector->Release();
        return refuseInput(enabled, " is in use by another application. DeckLink inputs are exclusive.",
                           " refused to open for capture.", err);
    }
    if (input_->StartStreams() != kDeckLinkOK) {
        input_->DisableVideoInput();
        input_->SetCallback(nullptr);
        detector->Release();
        health_ = PALOMIR_HEALTH_DEVICE_ERROR;
        err = quotedName() + " could not start a detection stream.";
        return false;
    }
    FormatDetector::Result found;
    bool detected = detector->wait(timeoutMs, found);
    input_->StopStreams();
    input_->FlushStreams();
    input_->DisableVideoInput();
    input_->SetCallback(nullptr);
    detector->Release();
    if (!detected) {
        health_ = PALOMIR_HEALTH_NO_SIGNAL;
        err = "No video signal on " + quotedName() + ".";
        return false;
    }
    displayMode_ = found.displayMode;
    pixelFormat_ = found.pixelFormat;
    width_ = std::uint32_t(std::clamp<std::int64_t>(found.width, 0, PixelBuffer::kMaxSide));
    height_ = std::uint32_t(std::clamp<std::int64_t>(found.height, 0, PixelBuffer::kMaxSide));
    frameDuration_ = found.frameDuration;
    timeScale_ = found.timeScale;
    interlaced_ = found.interlaced;
    if (frameDuration_ == 0 || timeScale_ == 0) {
        // The size came from a frame: the rate comes from the mode the input was asked for.
        DeckLinkRef<IDeckLinkDisplayMode> mode;
        if (input_->GetDisplayMode(displayMode_, mode.put()) == kDeckLinkOK && mode) {
            width_ = std::uint32_t(std::clamp<std::int64_t>(mode->GetWidth(), 0, PixelBuffer::kMaxSide));
            height_ = std::uint32_t(std::clamp<std::int64_t>(mode->GetHeight(), 0, PixelBuffer::kMaxSide));
            mode->GetFrameRate(&frameDuration_, &timeScale_);
            interlaced_ = isInterlaced(mode->GetFieldDominance());
        }
    }
    health_ = PALOMIR_HEALTH_SIGNAL;
    return true;
}

bool Channel::arm(std::int64_t groupID, bool useGroup, std::string& err)
{
    inCaptureGroup_ = false;
    std::uint32_t flags = 0;
    if (!input_) {
        err = quotedName() + " rejected the detected video mode.";
        return false;
    }
    if (useGroup && supportsCaptureGroupSync_) {
        DeckLinkRef<IDeckLinkConfiguration> configuration;
        if (device_->QueryInterface(kIIDConfiguration, configuration.putVoid()) == kDeckLinkOK && configuration &&
            configuration->SetInt(kConfigCaptureGroup, groupID) == kDeckLinkOK) {
            inCaptureGroup_ = true;
            flags = kVideoInputSynchronizeToCaptureGroup;
        }
    }
    if (!createPixelBufferPool(err))
        return false;
    input_->SetCallback(this);
    DeckLinkResult enabled = input_->EnableVideoInput(displayMode_, pixelFormat_, flags);
    if (enabled != kDeckLinkOK) {
        input_->SetCallback(nullptr);
        return refuseInput(enabled, " was claimed by another application.", " rejected the detected video mode.", err);
    }
    if (config_.audioChannelCount == 0) {
        audioChannels_ = 0;
        return true;
    }
    if (input_->EnableAudioInput(kAudioSampleRate48kHz, kAudioSampleType32bitInteger, config_.audioChannelCount) ==
        kDeckLinkOK) {
        audioChannels_ = config_.audioChannelCount;
    } else {
        audioChannels_ = 0;
        setDetail("Embedded audio is unavailable on this input; recording video only.");
    }
    return true;
}

bool Channel::createPixelBufferPool(std::string& err)
{
    bufferPool_.reset();
    if (width_ == 0 || height_ == 0) {
        err = "The detected video format has no usable frame size.";
        return false;
    }
    bufferPool_ = PixelBufferPool::make(width_, height_, PixelBuffer::Format::UYVY, kMinimumPoolBuffers);
    if (!bufferPool_) {
        err = "Could not allocate video buffers for this channel.";
        return false;
    }
    return true;
}

bool Channel::startStreams(std::string& err)
{
    DeckLinkResult started = input_ ? input_->StartStreams() : kDeckLinkHandle;
    if (started == kDeckLinkOK) {
        streamsStarted_ = true;
        return true;
    }
    health_ = PALOMIR_HEALTH_DEVICE_ERROR;
    err = quotedName() + " failed to start streaming (" + startFailureReason(started) + ").";
    return false;
}

bool Channel::openWriter(std::string& err)
{
    WriterFormat format{width_, height_, frameDuration_, timeScale_, interlaced_, audioChannels_, kAudioSampleRate};
    auto writer = std::make_unique<ChannelWriter>();
    if (!writer->open(fieldText(config_.outputPathWithoutExtension), fieldText(config_.channelName), config_.codec,
                      config_.videoBitRate, format, err))
        return false;
    std::unique_ptr<ChannelWriter> previous;
    {
        std::lock_guard lock(writerLock_);
        previous = std::exchange(writer_, std::move(writer));
    }
    return true;
}

void Channel::closeWriter()
{
    recordStartTime_ = kNoTake;
    gangID_ = 0;
    std::unique_ptr<ChannelWriter> writer;
    {
        std::lock_guard lock(writerLock_);
        writer = std::move(writer_);
    }
    // Finalising may take seconds: outside the lock, so the callback thread never waits for it.
    if (writer)
        writer->close();
}

void Channel::teardown()
{
    closeWriter();
    if (input_) {
        if (streamsStarted_) {
            input_->StopStreams();
            input_->FlushStreams();
            streamsStarted_ = false;
        }
        input_->DisableVideoInput();
        if (audioChannels_ != 0)
            input_->DisableAudioInput();
        input_->SetCallback(nullptr);
        input_->Release();
        input_ = nullptr;
    }
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    bufferPool_.reset();
    std::lock_guard lock(previewLock_);
    latestFrame_ = nullptr;
}

void Channel::setRecordStart(std::int64_t startTime, std::uint32_t gangID)
{
    recordedFrames_ = 0;
    firstFrameTime_ = 0;
    gangID_ = gangID;
    recordStartTime_ = startTime;
}

void Channel::setRecordingFormat(PalomirCodec codec, std::uint32_t videoBitRate)
{
    std::lock_guard lock(writerLock_);
    if (writer_)
        return;
    config_.codec = codec;
    config_.videoBitRate = videoBitRate;
}

PixelBufferRef Channel::latestFrame()
{
    std::lock_guard lock(previewLock_);
    return latestFrame_;
}

std::string Channel::filePath()
{
    std::lock_guard lock(writerLock_);
    return writer_ ? writer_->filePath() : std::string();
}

bool Channel::hasWriter()
{
    std::lock_guard lock(writerLock_);
    return writer_ != nullptr;
}

DeckLinkResult Channel::QueryInterface(const DeckLinkIID&, void** out)
{
    if (out)
        *out = nullptr;
    return kDeckLinkNoInterface;
}

DeckLinkResult Channel::VideoInputFormatChanged(std::uint32_t, IDeckLinkDisplayMode*, std::uint32_t)
{
    setDetail("The input signal format changed during capture. Stop and re-prepare the group.");
    return kDeckLinkOK;
}

DeckLinkResult Channel::VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio)
{
    if (frame)
        handleVideo(frame);
    if (audio)
        handleAudio(audio);
    return kDeckLinkOK;
}

void Channel::handleVideo(IDeckLinkVideoInputFrame* frame)
{
    if (frame->GetFlags() & kFrameHasNoInputSource) {
        health_ = PALOMIR_HEALTH_NO_SIGNAL;
        ++framesDropped_;
        return;
    }
    health_ = PALOMIR_HEALTH_SIGNAL;
    ++framesReceived_;
    readTimecode(frame);
    PixelBufferRef buffer = bufferPool_ ? bufferPool_->buffer() : PixelBufferRef();
    if (!buffer || !copyPicture(frame, *buffer)) {
        ++framesDropped_;
        return;
    }
    {
        std::lock_guard lock(previewLock_);
        latestFrame_ = buffer;
    }
    std::int64_t time = 0, duration = 0;
    bool stamped = frame->GetHardwareReferenceTimestamp(kReferenceTimeScale, &time, &duration) == kDeckLinkOK;
    if (stamped)
        lastFrameTime_ = time;
    std::int64_t start = recordStartTime_;
    bool written = stamped ? time >= start : start != kNoTake;
    if (!written)
        return;
    std::int64_t number = recordedFrames_.fetch_add(1);
    if (stamped && number == 0)
        firstFrameTime_ = time;
    std::lock_guard lock(writerLock_);
    if (writer_)
        writer_->appendVideo(buffer, number);
}

bool Channel::copyPicture(IDeckLinkVideoInputFrame* frame, PixelBuffer& buffer)
{
    DeckLinkRef<IDeckLinkVideoBuffer> pixels;
    if (frame->QueryInterface(kIIDVideoBuffer, pixels.putVoid()) != kDeckLinkOK || !pixels)
        return false;
    if (pixels->StartAccess(kBufferAccessRead) != kDeckLinkOK)
        return false;
    void* bytes = nullptr;
    pixels->GetBytes(&bytes);
    std::int64_t rowBytes = frame->GetRowBytes();
    std::int64_t height = frame->GetHeight();
    bool copied = bytes && rowBytes >= 1 && height >= 1;
    if (copied) {
        // A signal change while armed can deliver a frame larger than the buffers made at detection:
        // copy only what fits.
        std::int64_t rows = std::min<std::int64_t>(height, buffer.height());
        std::size_t length = std::min<std::size_t>(buffer.bytesPerRow(), std::size_t(rowBytes));
        const auto* source = static_cast<const std::uint8_t*>(bytes);
        for (std::int64_t y = 0; y < rows; ++y)
            std::memcpy(buffer.row(std::uint32_t(y)), source + y * rowBytes, length);
    }
    pixels->EndAccess(kBufferAccessRead);
    return copied;
}

void Channel::readTimecode(IDeckLinkVideoInputFrame* frame)
{
    DeckLinkRef<IDeckLinkTimecode> timecode;
    if (frame->GetTimecode(kTimecodeRP188Any, timecode.put()) != kDeckLinkOK || !timecode) {
        std::lock_guard lock(statusLock_);
        timecodeValid_ = false;
        return;
    }
    std::array<std::uint8_t, 4> parts{};
    if (timecode->GetComponents(&parts[0], &parts[1], &parts[2], &parts[3]) != kDeckLinkOK)
        return;
    std::lock_guard lock(statusLock_);
    timecodeValid_ = true;
    timecode_ = parts;
}

void Channel::handleAudio(IDeckLinkAudioInputPacket* packet)
{
    std::uint32_t channels = audioChannels_;
    if (channels == 0)
        return;
    void* bytes = nullptr;
    packet->GetBytes(&bytes);
    std::int64_t frames = packet->GetSampleFrameCount();
    if (!bytes || frames < 1)
        return;
    const auto* samples = static_cast<const std::int32_t*>(bytes);
    std::size_t count = std::min<std::size_t>(std::size_t(frames) * channels, kMaxMeteredSamples);
    std::uint32_t metered = std::min<std::uint32_t>(channels, kMaxAudioLevels);
    std::array<std::int64_t, kMaxAudioLevels> levels{};
    std::int64_t peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t magnitude = std::abs(std::int64_t(samples[i]));
        peak = std::max(peak, magnitude);
        std::size_t channel = i % channels;
        if (channel < metered)
            levels[channel] = std::max(levels[channel], magnitude);
    }
    constexpr float kScale = 1.0f / 2147483648.0f;
    raise(audioPeak_, float(peak) * kScale);
    for (std::uint32_t c = 0; c < metered; ++c)
        raise(audioLevels_[c], float(levels[c]) * kScale);
    if (recordedFrames_ == 0)
        return;
    std::lock_guard lock(writerLock_);
    if (writer_)
        writer_->appendAudio(samples, std::uint32_t(frames), 0);
}

void Channel::fillStatus(PalomirChannelStatus* out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    out->health = health_;
    out->synchronized = inCaptureGroup_;
    out->width = width_;
    out->height = height_;
    out->frameRate = frameDuration_ != 0 && timeScale_ != 0 ? double(timeScale_) / double(frameDuration_) : 0;
    out->interlaced = interlaced_;
    out->framesReceived = framesReceived_;
    out->framesDropped = framesDropped_;
    out->audioPeak = audioPeak_.exchange(0);
    {
        std::lock_guard lock(writerLock_);
        out->recording = writer_ != nullptr;
    }
    out->gangID = gangID_;
    out->audioLevelCount = std::min<std::uint32_t>(audioChannels_, kMaxAudioLevels);
    for (std::uint32_t c = 0; c < out->audioLevelCount; ++c)
        out->audioLevels[c] = audioLevels_[c].exchange(0);
    {
        std::lock_guard lock(statusLock_);
        out->timecodeValid = timecodeValid_;
        std::copy(timecode_.begin(), timecode_.end(), out->timecode);
        copyDetail(out->detail, detail_);
    }
    std::lock_guard lock(writerLock_);
    if (!writer_)
        return;
    out->framesWritten = writer_->framesWritten();
    out->framesDropped += writer_->framesDropped();
    if (writer_->failed()) {
        out->health = PALOMIR_HEALTH_WRITER_FAILED;
        copyDetail(out->detail, writer_->failureReason());
    } else if (writer_->framesDropped() > 0 && out->health == PALOMIR_HEALTH_SIGNAL) {
        out->health = PALOMIR_HEALTH_DROPPING;
    }
}

} // namespace palomir
