#pragma once

#include <QString>

namespace palomir {

// "1 camera", "2 cameras": a count of cameras as the sentences that report one write it.
class CameraCountText {
public:
    CameraCountText() = delete;

    static QString of(int count);
};

} // namespace palomir
