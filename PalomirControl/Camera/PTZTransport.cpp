/*
 * Provides the fallbacks for transports with no combined pan and tilt command or no stepped axes.
 */
#include "Camera/PTZTransport.h"

namespace palomir {

void PTZTransport::drivePanTilt(double pan, double tilt, const Camera& camera) const
{
    drive(PTZAxis::pan, pan, camera);
    drive(PTZAxis::tilt, tilt, camera);
}

void PTZTransport::driveStep(PTZAxis axis, double value, const Camera& camera)
{
    drive(axis, value, camera);
}

} // namespace palomir
