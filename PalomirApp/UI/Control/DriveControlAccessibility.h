#pragma once

namespace palomir {

// Hands assistive tools the drive controls' own accessible interfaces (a hold button's brief
// press, a manual slider's brief increase and decrease). Installed once by the application after
// the QApplication is made; a second call does nothing. Main thread only.
class DriveControlAccessibility {
public:
    static void install();
};

} // namespace palomir
