#include "UI/Settings/ControllerFeelFormat.h"

#include <cmath>
#include <limits>

namespace palomir {

QString ControllerFeelFormat::percentage(double value)
{
    const double percent = std::trunc(value * 100);
    // Checked before the conversion: a cast of a value out of range is undefined.
    if (!std::isfinite(percent) || percent < std::numeric_limits<int>::min()
        || percent > std::numeric_limits<int>::max())
        return QStringLiteral("—");
    return QString::number(static_cast<int>(percent)) + QLatin1Char('%');
}

QString ControllerFeelFormat::ramp(double seconds)
{
    if (seconds <= kRampOffAtMost)
        return QStringLiteral("Off");
    return QString::asprintf("%.2f s", seconds);
}

QString ControllerFeelFormat::responseCurve(double exponent)
{
    return QString::asprintf("%.1f", exponent);
}

} // namespace palomir
