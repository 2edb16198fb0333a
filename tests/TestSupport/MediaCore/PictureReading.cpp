/*
 * Reduces a picture to its brightness levels, whole and without the top tenth (108 of 1080 rows),
 * plus its burnt-in number.
 */
#include "TestSupport/MediaCore/PictureReading.h"

#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"

namespace palomir::test {

PictureReading PictureReading::of(double seconds, const LumaPicture& picture)
{
    const LumaPicture body = picture.below(picture.height() / 10);
    return {seconds, picture.mean(), picture.spread(), body.mean(), body.spread(), SimFrameNumber::read(picture)};
}

} // namespace palomir::test
