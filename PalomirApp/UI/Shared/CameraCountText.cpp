/*
 * Writes the singular for exactly 1, so 0 gives "0 cameras".
 */
#include "UI/Shared/CameraCountText.h"

namespace palomir {

QString CameraCountText::of(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" camera") : QStringLiteral(" cameras"));
}

} // namespace palomir
