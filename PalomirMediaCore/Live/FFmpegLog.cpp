/*
 * Routes what FFmpeg logs through one callback that masks secrets before a line goes anywhere. The
 * callback gathers pieces per thread until a newline, then the whole line is scrubbed and offered
 * to the thread's Capture, the trace and the sink, each with its own level limit. Secrets and sink
 * are shared under one mutex, while pending text and capture are per thread and need no lock. A
 * secret must be added before FFmpeg can log it.
 */
#include "Live/FFmpegLog.h"

#include "Support/Trace.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <utility>

namespace palomir {

namespace {

struct FFmpegLogState {
    std::mutex lock;
    std::vector<std::string> secrets;
    FFmpegLog::Sink sink;
};

// Never destroyed: a session released during the process's exit (by a queued completion that held
// it) still removes its key, and FFmpeg's threads may still log.
FFmpegLogState& ffmpegLogState()
{
    static auto* state = new FFmpegLogState;
    return *state;
}

thread_local FFmpegLog::Capture* ffmpegLogCapture = nullptr;
thread_local std::string ffmpegLogPending;
thread_local int ffmpegLogPrintPrefix = 1;

void ffmpegLogEmit(int level, const std::string& raw)
{
    std::string line = FFmpegLog::scrub(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return;
    // Comes before the level check, so a capture gets debug lines even when the log level is
    // lower.
    if (ffmpegLogCapture)
        ffmpegLogCapture->add(level, line);
    if (level > av_log_get_level())
        return;
    if (Trace::enabled())
        Trace::line("ffmpeg", line);
    // FFmpeg's numbers rise as importance falls: an info line (32) stops here, a warning (24) goes
    // on.
    if (level > AV_LOG_WARNING)
        return;
    FFmpegLog::Sink sink;
    {
        // The sink is copied and called after the lock is gone, as a sink that called scrub or
        // addSecret would otherwise deadlock.
        std::lock_guard guard(ffmpegLogState().lock);
        sink = ffmpegLogState().sink;
    }
    if (sink)
        sink(line);
}

void ffmpegLogCallback(void* object, int level, const char* format, va_list arguments)
{
    if (level > av_log_get_level() && !(ffmpegLogCapture && level <= AV_LOG_DEBUG))
        return;
    char text[1024];
    av_log_format_line2(object, level, format, arguments, text, sizeof text, &ffmpegLogPrintPrefix);
    // FFmpeg may log one line in pieces: emit it whole, so a key is never split across lines.
    ffmpegLogPending += text;
    if (ffmpegLogPending.empty() || ffmpegLogPending.back() != '\n')
        return;
    ffmpegLogEmit(level, std::exchange(ffmpegLogPending, {}));
}

} // namespace

void FFmpegLog::install(Sink sink)
{
    {
        std::lock_guard guard(ffmpegLogState().lock);
        ffmpegLogState().sink = std::move(sink);
    }
    av_log_set_callback(ffmpegLogCallback);
}

void FFmpegLog::addSecret(const std::string& secret)
{
    // An empty text is found at every position, so scrub would insert masks without end.
    if (secret.empty())
        return;
    std::lock_guard guard(ffmpegLogState().lock);
    ffmpegLogState().secrets.push_back(secret);
}

void FFmpegLog::removeSecret(const std::string& secret)
{
    std::lock_guard guard(ffmpegLogState().lock);
    auto& secrets = ffmpegLogState().secrets;
    // Removes one entry, so a secret added by two sessions stays masked until both have removed
    // it.
    if (auto found = std::find(secrets.begin(), secrets.end(), secret); found != secrets.end())
        secrets.erase(found);
}

std::string FFmpegLog::scrub(std::string_view text)
{
    std::string result(text);
    std::lock_guard guard(ffmpegLogState().lock);
    for (const auto& secret : ffmpegLogState().secrets) {
        for (auto at = result.find(secret); at != std::string::npos; at = result.find(secret, at + kMask.size()))
            result.replace(at, secret.size(), kMask);
    }
    return result;
}

// Captures nest: the inner one takes the lines until it ends, so they must end in reverse order on
// the thread that made them.
FFmpegLog::Capture::Capture() : previous_(std::exchange(ffmpegLogCapture, this)) {}

void FFmpegLog::Capture::add(int level, const std::string& line)
{
    if (level <= AV_LOG_ERROR)
        errors_.push_back(line);
    if (level <= AV_LOG_DEBUG)
        steps_.push_back(line);
}

FFmpegLog::Capture::~Capture()
{
    ffmpegLogCapture = previous_;
}

} // namespace palomir
