#pragma once

#include "Engines/Capture/CaptureBackend.h"
#include "Engines/Capture/LinuxCapturePermissions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace palomir {

class AudioInputStream;
class DeviceNodeWatch;
class V4L2Io;

// The capture backend of Linux: V4L2 video nodes and ALSA sound.
// - Pictures: every <dev>/video* node whose device capabilities include video capture (metadata
//   nodes left out), named by the driver's card name; a node on USB is "<USB path>:Video" with the
//   USB device's manufacturer and "idVendor:idProduct" from sysfs, any other "<bus info>:Video".
//   A node the user may not open is still listed, from sysfs ("name", and "index" 0 for a picture
//   node), so the hub can say why it cannot be opened.
//   An open keeps the node's frame size, takes YUYV, NV12 or MJPEG (the current one when it is one
//   of them, else the first the node offers) and streams by mmap (V4L2CaptureSession).
// - Sound: ALSACaptureDeviceList over ALSA's capture PCMs. A V4L2 node never carries sound of its
//   own; a camera's sound is its USB audio card, joined by pairing.
// - Connect and disconnect: inotify on <dev> and <dev>/snd (DeviceNodeWatch).
// - Permission: LinuxCapturePermissions; an open refused with EACCES or EPERM is `accessDenied`.
// The roots and the system calls are injectable, so tests run it on canned answers.
class V4L2CaptureBackend final : public CaptureBackend {
public:
    struct Roots {
        std::filesystem::path dev;
        std::filesystem::path sys;
    };

    static constexpr const char* kNoUsableFormat =
        "The device offers no picture format Palomir can read (YUYV, NV12 or MJPEG).";

    // On /dev and /sys with the real system calls.
    V4L2CaptureBackend();
    // `io` null: the real system calls; else it must outlive the backend.
    V4L2CaptureBackend(Roots roots, V4L2Io* io);
    ~V4L2CaptureBackend() override;

    std::vector<CaptureVideoDevice> videoDevices() const override;
    std::vector<CaptureAudioDevice> audioDevices() const override;
    void setOnDevicesChanged(std::function<void()> changed) override;
    CapturePermissions& permissions() override { return permissions_; }
    OpenResult open(const OpenRequest& request, const Outputs& outputs) override;

private:
    struct VideoNode {
        CaptureVideoDevice info;
        std::filesystem::path node;
    };

    std::vector<VideoNode> videoNodes() const;
    std::optional<std::filesystem::path> nodeOf(const std::string& videoID) const;
    std::optional<VideoNode> describeNode(const std::filesystem::path& node) const;
    std::optional<VideoNode> describeRefusedNode(const std::filesystem::path& node) const;
    // Identified by its USB device when it is on USB, else by the bus information it gives.
    CaptureVideoDevice identified(const std::filesystem::path& node, const std::string& name,
                                  const std::string& busInfo, const std::string& driver) const;
    std::unique_ptr<AudioInputStream> openSound(const std::string& audioID) const;

    const Roots roots_;
    V4L2Io& io_;
    LinuxCapturePermissions permissions_;
    std::mutex lock_;
    // The nodes of the last listing: an open finds its node there, so a node that refuses to be
    // opened now (and so cannot be described) still gives its reason.
    mutable std::mutex nodesLock_;
    mutable std::vector<VideoNode> nodes_;
    std::unique_ptr<DeviceNodeWatch> watch_;
};

} // namespace palomir
