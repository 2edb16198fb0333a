#pragma once

#include <string>
#include <string_view>

namespace palomir {

// The operator's sentence for a failed FFmpeg or system call: the writer's own sentence with the
// platform's description of the cause, e.g. "The destination volume rejected a write (No space
// left on device).", or the sentence alone when the cause has no description.
class WriterError {
public:
    static std::string sentence(std::string_view sentence, int averror);
    // The disk (or the user's share of it) had no room for the write.
    static bool isNoSpace(int averror);
};

} // namespace palomir
