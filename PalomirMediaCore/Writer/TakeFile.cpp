/*
 * Tries numbered names in turn, creating each exclusively, until one is new; descriptor and path
 * come back together, or else a sentence for the operator.
 */
#include "Writer/TakeFile.h"

#include "Support/FileUtil.h"
#include "Writer/WriterError.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace palomir {

TakeFile::Reservation TakeFile::reserve(const std::string& pathWithoutExtension, int lastNumber)
{
    Reservation result;
    for (int number = 1; number <= lastNumber; ++number) {
        std::string candidate = number == 1 ? pathWithoutExtension + ".mov"
                                            : pathWithoutExtension + "-" + std::to_string(number) + ".mov";
        // Starting at EINTR runs the loop once; a creation interrupted by a signal is retried
        // under the same name, not the next number.
        int error = EINTR;
        while (error == EINTR) {
            result.fd = FileUtil::createExclusive(candidate);
            error = result.fd ? 0 : errno;
        }
        if (error == 0) {
            result.path = std::move(candidate);
            return result;
        }
        // Only a taken name moves on; other errors end the search at once.
        if (error != EEXIST) {
            result.error = WriterError::sentence("Could not create the output file.", AVERROR(error));
            return result;
        }
    }
    result.error = "There are already a thousand takes with this name in this folder. "
                   "Choose a different destination.";
    return result;
}

} // namespace palomir
