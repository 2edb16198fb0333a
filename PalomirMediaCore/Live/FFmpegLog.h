#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// FFmpeg's one process-wide log callback: every line goes to the trace output and, from warnings
// up, to the sink, with every registered secret (the stream keys of the running go-live) replaced
// by "••••". Nothing from FFmpeg reaches standard error unfiltered: at debug level FFmpeg's own
// callback would print the RTMP play path, which is the stream key.
class FFmpegLog {
public:
    static constexpr std::string_view kMask = "••••";
    using Sink = std::function<void(std::string_view line)>;

    // Idempotent; the sink replaces the one before.
    static void install(Sink sink = {});
    static void addSecret(const std::string& secret);
    static void removeSecret(const std::string& secret);
    static std::string scrub(std::string_view text);

    // Collects what FFmpeg logs on the constructing thread while it lives, whatever the log level:
    // the error lines, and every line down to debug ones (the steps a protocol went through).
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        const std::vector<std::string>& lines() const { return errors_; }
        const std::vector<std::string>& steps() const { return steps_; }
        void add(int level, const std::string& line);

    private:
        std::vector<std::string> errors_;
        std::vector<std::string> steps_;
        Capture* previous_;
    };
};

} // namespace palomir
