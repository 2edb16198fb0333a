#include "Live/LiveSession.h"

#include "Live/FFmpegLog.h"
#include "Live/LiveAudioEncoder.h"
#include "Live/LiveVideoEncoder.h"
#include "Live/RTMPAddress.h"
#include "Support/ThreadName.h"
#include "System/PalomirDiagnostics.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace palomir {

namespace {

std::int64_t liveSessionNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t liveSessionDeadline(std::chrono::milliseconds after)
{
    return liveSessionNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(after).count();
}

// FFmpeg's rtmp client logs this step (at debug level) as it sends the publish command.
constexpr const char* kPublishStep = "Sending publish command";
constexpr const char* kClosedOnPublish = "the server closed the connection when asked to publish.";

// "[tls @ 0x55…] Peer certificate failed verification" → "Peer certificate failed verification".
std::string liveSessionWithoutPrefix(const std::string& line)
{
    if (line.empty() || line.front() != '[')
        return line;
    const auto end = line.find("] ");
    return end == std::string::npos ? line : line.substr(end + 2);
}

} // namespace

void LiveSession::PacketFree::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

LiveSession::LiveSession(Options options) : options_(std::move(options)), worker_([this] { run(); }) {}

LiveSession::~LiveSession()
{
    endThread();
    release();
    if (!key_.empty())
        FFmpegLog::removeSecret(key_);
}

void LiveSession::post(std::function<void()> job)
{
    {
        std::lock_guard guard(lock_);
        items_.push_back({std::move(job), nullptr, false});
    }
    wake_.notify_one();
}

void LiveSession::setVideo(std::shared_ptr<LiveVideoEncoder> encoder, Done done)
{
    post([this, encoder = std::move(encoder), done = std::move(done)]() mutable {
        encoder_ = std::move(encoder);
        encoder_->join(*this);
        done(std::nullopt);
    });
}

void LiveSession::setAudio(std::shared_ptr<LiveAudioEncoder> encoder, Done done)
{
    post([this, encoder = std::move(encoder), done = std::move(done)]() mutable {
        audioEncoder_ = std::move(encoder);
        audioEncoder_->join(*this);
        done(std::nullopt);
    });
}

void LiveSession::connect(std::string url, Done done)
{
    post([this, url = std::move(url), done = std::move(done)]() mutable {
        auto checked = RTMPAddress::check(url);
        if (auto* refused = std::get_if<RTMPAddress::Refused>(&checked)) {
            done(std::move(refused->sentence));
            return;
        }
        url_ = std::get<std::string>(std::move(checked));
        done(std::nullopt);
    });
}

void LiveSession::publish(std::string key, Done done)
{
    post([this, key = std::move(key), done = std::move(done)] { done(openUnlessClosing(key)); });
}

void LiveSession::close(Done done)
{
    closing_ = true;
    post([this, done = std::move(done)]() mutable {
        reconnectAt_.reset();
        if (encoder_)
            encoder_->leave(*this);
        // After the packets the encoders handed over while leaving.
        post([this, done = std::move(done)] {
            release();
            done(std::nullopt);
        });
    });
}

// Every call the thread may be in fails at once once it is finished (see `interrupted`), and a
// job still running when the thread was told sees no other after it. What it queued meanwhile is
// dropped here, after the join, on this thread.
void LiveSession::abandon()
{
    closing_ = true;
    connected_ = false;
    endThread();
    std::deque<Item> dropped;
    {
        std::lock_guard guard(lock_);
        dropped.swap(items_);
        queuedPackets_ = 0;
    }
}

// From outside the thread. The encoders hand packets on to joined sessions without a reference;
// they are let go of once the thread has ended, as it sets both (a job joining one when the thread
// was told may have joined it since).
void LiveSession::endThread()
{
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    if (encoder_)
        encoder_->forget(*this);
    if (audioEncoder_)
        audioEncoder_->forget(*this);
}

int LiveSession::interrupted(void* opaque)
{
    auto* session = static_cast<LiveSession*>(opaque);
    const std::int64_t deadline = session->deadline_;
    if (deadline != 0 && liveSessionNow() > deadline)
        return 1;
    if (session->opening_ && session->closing_)
        return 1;
    std::lock_guard guard(session->lock_);
    return session->finished_ ? 1 : 0;
}

std::optional<std::string> LiveSession::open(const std::string& key)
{
    if (!encoder_ || !encoder_->isOpen() || !audioEncoder_ || !audioEncoder_->isOpen())
        return "The stream has no video or audio settings.";
    if (url_.empty())
        return "The stream has no server address.";
    if (key_ != key) {
        if (!key_.empty())
            FFmpegLog::removeSecret(key_);
        key_ = key;
        FFmpegLog::addSecret(key_);
    }
    release();
    FFmpegLog::Capture capture;
    if (avformat_alloc_output_context2(&output_, nullptr, "flv", nullptr) < 0)
        return "The flv muxer is not available.";
    output_->interrupt_callback = {&LiveSession::interrupted, this};
    AVStream* video = avformat_new_stream(output_, nullptr);
    AVStream* audio = avformat_new_stream(output_, nullptr);
    if (!video || !audio || !encoder_->copyParameters(video->codecpar)
        || !audioEncoder_->copyParameters(audio->codecpar))
        return "Out of memory for the stream.";
    video->time_base = audio->time_base = {1, 1000};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", RTMPAddress::kProtocolWhitelist, 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "rtmp_playpath", key.c_str(), 0);
    // The handshake and publish may take the whole connect time-out; writes once published are
    // bounded by the request time-out through the deadline `write` sets.
    av_dict_set_int(&options, "rw_timeout", options_.connectTimeout.count() * 1000, 0);
    av_dict_set(&options, "tls_verify", "1", 0);
    if (!options_.caFile.empty())
        av_dict_set(&options, "ca_file", options_.caFile.c_str(), 0);
    if (options_.sendBufferBytes > 0)
        av_dict_set_int(&options, "send_buffer_size", options_.sendBufferBytes, 0);
    deadline_ = liveSessionDeadline(options_.connectTimeout);
    int result = avio_open2(&output_->pb, url_.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback, &options);
    av_dict_free(&options);
    if (result >= 0) {
        AVDictionary* muxer = nullptr;
        av_dict_set(&muxer, "flvflags", "no_duration_filesize", 0);
        result = avformat_write_header(output_, &muxer);
        av_dict_free(&muxer);
    }
    const bool timedOut = liveSessionNow() > deadline_;
    deadline_ = 0;
    if (result < 0) {
        const int reported = timedOut && result == AVERROR_EXIT ? AVERROR(ETIMEDOUT) : result;
        std::string text = describe(reported, capture.lines(), capture.steps());
        release();
        return text;
    }
    published_ = true;
    connected_ = true;
    return std::nullopt;
}

// A server that never answers would otherwise hold the session's thread, and the close queued
// behind it, for the whole connect time-out.
std::optional<std::string> LiveSession::openUnlessClosing(const std::string& key)
{
    opening_ = true;
    auto error = open(key);
    opening_ = false;
    return error;
}

std::string LiveSession::describe(int result, const std::vector<std::string>& lines,
    const std::vector<std::string>& steps)
{
    // The server's own status, whatever level FFmpeg gave it (a refusal of FCPublish is a warning).
    for (const auto& line : steps) {
        if (auto at = line.find("Server error: "); at != std::string::npos)
            return "NetConnection.Connect.Rejected: " + line.substr(at + std::strlen("Server error: "));
    }
    // A server that closes the connection in answer to the publish command refused the stream
    // (nginx's on_publish does so with no status at all).
    const bool closed = result == AVERROR(EIO) || result == AVERROR_EOF || result == AVERROR(ECONNRESET);
    const auto askedToPublish = [](const std::string& line) { return line.find(kPublishStep) != std::string::npos; };
    if (closed && std::any_of(steps.begin(), steps.end(), askedToPublish))
        return std::string("NetConnection.Connect.Rejected: ") + kClosedOnPublish;
    for (const auto& line : lines) {
        if (line.find("certificate") != std::string::npos || line.find("Certificate") != std::string::npos)
            return "The server's certificate could not be verified: " + liveSessionWithoutPrefix(line) + ".";
    }
    char reason[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(result, reason, sizeof reason);
    if (result == AVERROR(ECONNREFUSED))
        return std::string("connectionRefused: ") + reason;
    if (result == AVERROR(ETIMEDOUT))
        return std::string("timedOut: ") + reason;
    // Anything else in the operator's words: FFmpeg's text and its last line go to the log.
    std::string text = reason;
    if (!lines.empty())
        text += " (" + liveSessionWithoutPrefix(lines.back()) + ")";
    PalomirDiagnostics::note("live-session-failed error=" + std::to_string(result) + " text=\"" + FFmpegLog::scrub(text)
                             + "\"");
    return kConnectionFailed;
}

void LiveSession::release()
{
    const bool healthy = connected_.exchange(false);
    if (!output_)
        return;
    // The unpublish of a connection that failed a write is abandoned at once: the server may have
    // stopped reading, and its socket would hold each write for the whole request time-out.
    deadline_ = healthy ? liveSessionDeadline(options_.requestTimeout) : kAbandoned;
    if (published_.exchange(false) && healthy)
        av_write_trailer(output_);
    avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
    deadline_ = 0;
}

void LiveSession::sendVideo(const AVPacket& packet)
{
    queueReference(packet, false);
}

void LiveSession::sendAudio(const AVPacket& packet)
{
    queueReference(packet, true);
}

void LiveSession::queueReference(const AVPacket& packet, bool audio)
{
    if (!published_)
        return;
    Packet copy(av_packet_alloc());
    if (copy && av_packet_ref(copy.get(), &packet) == 0)
        queuePacket(std::move(copy), audio);
}

void LiveSession::queuePacket(Packet packet, bool audio)
{
    {
        std::lock_guard guard(lock_);
        const bool key = !audio && (packet->flags & AV_PKT_FLAG_KEY);
        if (resuming_) {
            if (!connected_ || !key)
                return;
            resuming_ = false;
            awaitKeyFrame_ = false;
        }
        if (!audio && awaitKeyFrame_ && !key) {
            ++dropped_;
            return;
        }
        if (queuedPackets_ >= kQueuedPackets) {
            ++dropped_;
            awaitKeyFrame_ = awaitKeyFrame_ || !audio;
            return;
        }
        if (key)
            awaitKeyFrame_ = false;
        ++queuedPackets_;
        items_.push_back({nullptr, std::move(packet), audio});
    }
    wake_.notify_one();
}

void LiveSession::run()
{
    ThreadName::setCurrent("live session");
    for (;;) {
        Item item;
        {
            std::unique_lock guard(lock_);
            const auto ready = [this] { return finished_ || !items_.empty(); };
            if (reconnectAt_)
                wake_.wait_until(guard, *reconnectAt_, ready);
            else
                wake_.wait(guard, ready);
            if (finished_)
                return;
            if (!items_.empty()) {
                item = std::move(items_.front());
                items_.pop_front();
                if (item.packet)
                    --queuedPackets_;
            }
        }
        if (item.job)
            item.job();
        else if (item.packet)
            write(item);
        else
            reconnect();
    }
}

void LiveSession::write(Item& item)
{
    if (!output_ || !connected_)
        return;
    item.packet->stream_index = item.audio ? 1 : 0;
    deadline_ = liveSessionDeadline(options_.requestTimeout);
    const int result = av_interleaved_write_frame(output_, item.packet.get());
    deadline_ = 0;
    if (result < 0)
        connectionLost();
}

void LiveSession::setLossCallback(std::function<void()> lost)
{
    std::lock_guard guard(lock_);
    lost_ = std::move(lost);
}

void LiveSession::connectionLost()
{
    connected_ = false;
    std::function<void()> lost;
    {
        std::lock_guard guard(lock_);
        resuming_ = true;
        lost = lost_;
    }
    if (lost && !closing_)
        lost();
    release();
    if (!closing_)
        reconnectAt_ = std::chrono::steady_clock::now();
}

// One attempt; the next is due an interval after this one began.
void LiveSession::reconnect()
{
    if (!reconnectAt_ || std::chrono::steady_clock::now() < *reconnectAt_)
        return;
    reconnectAt_ = std::chrono::steady_clock::now() + kReconnectInterval;
    if (closing_) {
        reconnectAt_.reset();
        return;
    }
    if (!openUnlessClosing(key_))
        reconnectAt_.reset();
}

} // namespace palomir
