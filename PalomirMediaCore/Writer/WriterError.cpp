#include "Writer/WriterError.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace palomir {

std::string WriterError::sentence(std::string_view sentence, int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (averror >= 0 || av_strerror(averror, text, sizeof text) != 0 || text[0] == '\0')
        return std::string(sentence);
    std::string_view stem = sentence;
    if (!stem.empty() && stem.back() == '.')
        stem.remove_suffix(1);
    return std::string(stem) + " (" + text + ").";
}

bool WriterError::isNoSpace(int averror)
{
    return averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT);
}

} // namespace palomir
