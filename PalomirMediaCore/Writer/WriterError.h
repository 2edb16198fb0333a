#pragma once

#include <string>
#include <string_view>

namespace palomir {

// The operator's sentence for a failed FFmpeg or system call: the writer's own sentence with the
// cause in the operator's words, e.g. "The destination volume rejected a write: the disk is full;
// clear space or choose another folder.", or the sentence alone for FFmpeg's own codes. The
// system's text goes to the diagnostics log.
class WriterError {
public:
    // System error numbers lie below this; FFmpeg's own codes above.
    static constexpr int kHighestSystemError = 4096;

    static std::string sentence(std::string_view sentence, int averror);
    // The disk (or the user's share of it) had no room for the write.
    static bool isNoSpace(int averror);
};

} // namespace palomir
