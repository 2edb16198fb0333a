#pragma once

#include "Engines/Capture/CapturePermissions.h"

#include <filesystem>

namespace palomir {

class V4L2Io;

// Linux asks no one: the user may capture when the process can open the device nodes. Pictures
// are denied when every video node refuses with EACCES or EPERM, sound when every capture PCM node
// under snd/ does; no nodes at all is authorised (nothing to be refused yet). A request is answered
// at once with the status.
class LinuxCapturePermissions final : public CapturePermissions {
public:
    // `dev` is the device root; `io` must outlive this.
    LinuxCapturePermissions(std::filesystem::path dev, V4L2Io& io);

    Status status(Media media) const override;
    void requestAccess(Media media, std::function<void(bool granted)> answer) override;

private:
    std::filesystem::path dev_;
    V4L2Io& io_;
};

} // namespace palomir
