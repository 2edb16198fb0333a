/*
 * Turns a negative FFmpeg result into text for the operator and logs the raw code with FFmpeg's
 * description. Only codes that wrap a system error number gain a cause; otherwise the caller's
 * sentence comes back unchanged.
 */
#include "Writer/WriterError.h"

#include "Support/SystemErrorCause.h"
#include "System/PalomirDiagnostics.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace palomir {

std::string WriterError::sentence(std::string_view sentence, int averror)
{
    if (averror >= 0)
        return std::string(sentence);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    PalomirDiagnostics::note("writer-failed sentence=\"" + std::string(sentence) + "\" error=" + std::to_string(averror)
                             + " text=\"" + text + "\"");
    // FFmpeg's own codes (damaged data, a muxer's refusal) mean nothing to the operator: the
    // sentence alone says it.
    const int error = AVUNERROR(averror);
    // AVUNERROR flips the sign: a wrapped ENOSPC becomes a small errno value, while FFmpeg's tag
    // codes become numbers far above the limit.
    if (error <= 0 || error >= kHighestSystemError)
        return std::string(sentence);
    std::string_view stem = sentence;
    // The full stop goes so that the colon and cause can follow.
    if (!stem.empty() && stem.back() == '.')
        stem.remove_suffix(1);
    return std::string(stem) + ": " + SystemErrorCause::ofFileWrite(error) + ".";
}

bool WriterError::isNoSpace(int averror)
{
    return averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT);
}

} // namespace palomir
