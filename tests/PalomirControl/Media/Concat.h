#pragma once

#include "Media/RTMP.h"

#include <initializer_list>

namespace palomir::test {

// The parts one after another, as they go on the wire.
inline RTMP::Bytes concat(std::initializer_list<RTMP::Bytes> parts)
{
    RTMP::Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace palomir::test
