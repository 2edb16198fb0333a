#pragma once

#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

namespace palomir {

// A picture the flat interface handed out with a +1 (a `copy_` or `create` function), held as the
// media core's own reference: behind the flat type is the media core's PixelBuffer.
inline PixelBufferRef adoptFlatPixelBuffer(PalomirPixelBuffer* picture)
{
    return PixelBufferRef::adopt(reinterpret_cast<PixelBuffer*>(picture));
}

} // namespace palomir
