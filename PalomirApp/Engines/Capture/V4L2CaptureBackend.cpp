/*
 * Lists V4L2 nodes as video devices and opens one of them as a capture session. A listing probes
 * the nodes in number order and remembers them; an open looks its device up there, settles a
 * picture format with the driver and hands the descriptor to the session, adding sound if asked.
 * V4L2Io reports failure as a negative errno, which is negated before it becomes an open failure.
 * One lock guards the device watch and another the remembered nodes.
 */
#include "Engines/Capture/V4L2CaptureBackend.h"

#include "Engines/Capture/ALSACaptureDeviceList.h"
#include "Engines/Capture/DeviceNodeWatch.h"
#include "Engines/Capture/SysfsUSBDevice.h"
#include "Engines/Capture/V4L2CaptureSession.h"
#include "Engines/Capture/V4L2Io.h"
#include "Support/SystemErrorCause.h"
#include "System/PalomirDiagnostics.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <variant>

namespace palomir {

namespace {

using V4L2Format = CameraFrameConverter::Format;

// Decides both which offered format may be chosen and whether the driver's final answer can be
// used, so a format added here must also be one the converter reads.
std::optional<V4L2Format> v4l2UsableFormat(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        return V4L2Format::yuyv;
    case V4L2_PIX_FMT_NV12:
        return V4L2Format::nv12;
    case V4L2_PIX_FMT_MJPEG:
        return V4L2Format::mjpeg;
    default:
        return std::nullopt;
    }
}

// The node number of "video12", or -1 for any other name.
int v4l2NodeNumber(const std::string& name)
{
    // Accepts one to four digits after "video", which also keeps std::stoi within range: "video12"
    // gives 12, while "video" and "video12345" give -1.
    if (!name.starts_with("video") || name.size() == 5 || name.size() > 9)
        return -1;
    const std::string digits = name.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoi(digits);
}

std::string v4l2Text(const std::uint8_t* bytes, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    // A name that fills its whole field has no terminating zero, so the search stops at the
    // field's size.
    return std::string(text, strnlen(text, size));
}

CaptureBackend::OpenFailure v4l2OpenFailure(int error)
{
    using Kind = CaptureBackend::OpenFailure::Kind;
    // Expects a positive errno. EACCES and EPERM mean refused access, EBUSY means busy, and
    // anything else, such as ENODEV for a device that is gone, counts as a failed input.
    const Kind kind = error == EACCES || error == EPERM ? Kind::accessDenied : error == EBUSY ? Kind::busy
                                                                                              : Kind::inputFailed;
    PalomirDiagnostics::note("capture-device-open-failed errno=" + std::to_string(error) + " text=\""
                             + std::strerror(error) + "\"");
    return {kind, "The device could not be opened: " + SystemErrorCause::ofDevice(error) + ".", error};
}

// The formats the node offers, in its order.
std::vector<std::uint32_t> v4l2OfferedFormats(V4L2Io& io, int fd)
{
    std::vector<std::uint32_t> offered;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description {};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver refuses the first index past its last format, which is the normal end of the
        // list. Any other error ends it too, so the result may be short or empty.
        if (io.ioctl(fd, VIDIOC_ENUM_FMT, &description) < 0)
            return offered;
        offered.push_back(description.pixelformat);
    }
}

// Sets the node to a format the converter reads at its current size; the stream, or the failure.
std::variant<V4L2CaptureSession::Stream, CaptureBackend::OpenFailure> v4l2Negotiate(V4L2Io& io, int fd)
{
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Reading the current format first fills in the frame size, which the later set request sends
    // back unchanged.
    if (const int error = io.ioctl(fd, VIDIOC_G_FMT, &format); error < 0)
        return v4l2OpenFailure(-error);
    const std::vector<std::uint32_t> offered = v4l2OfferedFormats(io, fd);
    std::uint32_t chosen = format.fmt.pix.pixelformat;
    // The current format stays if it is readable and really offered. Otherwise the first readable
    // offer wins: a node offering an unreadable format, then MJPEG, then YUYV gets MJPEG.
    if (!v4l2UsableFormat(chosen) || std::find(offered.begin(), offered.end(), chosen) == offered.end()) {
        const auto usable = std::find_if(offered.begin(), offered.end(),
                                         [](std::uint32_t offer) { return v4l2UsableFormat(offer).has_value(); });
        if (usable == offered.end())
            return CaptureBackend::OpenFailure {CaptureBackend::OpenFailure::Kind::inputFailed,
                                                V4L2CaptureBackend::kNoUsableFormat, EINVAL};
        chosen = *usable;
    }
    format.fmt.pix.pixelformat = chosen;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // Drivers commonly refuse this with EBUSY while another program streams from the node, so a
    // busy device may show up here although opening it worked.
    if (const int error = io.ioctl(fd, VIDIOC_S_FMT, &format); error < 0)
        return v4l2OpenFailure(-error);
    // The driver answers with what it set, which may not be what was asked.
    const auto set = v4l2UsableFormat(format.fmt.pix.pixelformat);
    if (!set || format.fmt.pix.width == 0 || format.fmt.pix.height == 0)
        return CaptureBackend::OpenFailure {CaptureBackend::OpenFailure::Kind::inputFailed,
                                            V4L2CaptureBackend::kNoUsableFormat, EINVAL};
    V4L2CaptureSession::Stream stream {*set, format.fmt.pix.width, format.fmt.pix.height, format.fmt.pix.bytesperline,
                                       0};
    // A driver may leave the row length at 0, and rows are then taken as unpadded: 640 pixels make
    // 1280 bytes in YUYV and 640 in NV12's luma plane. MJPEG has no fixed row length and keeps 0.
    if (stream.bytesPerLine == 0 && *set != V4L2Format::mjpeg)
        stream.bytesPerLine = *set == V4L2Format::yuyv ? 2 * stream.width : stream.width;
    v4l2_streamparm parameters {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver gives the time per frame, so the rate is its inverse: 1001/30000 s gives about
    // 29.97. Without a usable answer the rate stays 0 and the open still succeeds.
    if (io.ioctl(fd, VIDIOC_G_PARM, &parameters) == 0 && parameters.parm.capture.timeperframe.numerator > 0)
        stream.frameRate = double(parameters.parm.capture.timeperframe.denominator)
            / parameters.parm.capture.timeperframe.numerator;
    return stream;
}

} // namespace

V4L2CaptureBackend::V4L2CaptureBackend()
    : V4L2CaptureBackend(Roots {"/dev", "/sys"}, nullptr)
{
}

// permissions_ is built from roots_ and io_, so the header must keep declaring it after them.
V4L2CaptureBackend::V4L2CaptureBackend(Roots roots, V4L2Io* io)
    : roots_(std::move(roots))
    , io_(io ? *io : V4L2Io::system())
    , permissions_(roots_.dev, io_)
{
}

// Defined here because DeviceNodeWatch is only forward-declared in the header, and its unique_ptr
// needs the full type to delete it.
V4L2CaptureBackend::~V4L2CaptureBackend() = default;

std::optional<V4L2CaptureBackend::VideoNode> V4L2CaptureBackend::describeNode(const std::filesystem::path& node) const
{
    const int fd = io_.open(node.string(), O_RDWR | O_NONBLOCK);
    // Only a refusal for lack of rights leads to the sysfs description; a node that fails to open
    // for another reason is left out of the listing.
    if (fd == -EACCES || fd == -EPERM)
        return describeRefusedNode(node);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability {};
    const int error = io_.ioctl(fd, VIDIOC_QUERYCAP, &capability);
    // Closed before the answer is examined, so no return below leaks the descriptor.
    io_.close(fd);
    if (error < 0)
        return std::nullopt;
    // `capabilities` covers the whole device and `device_caps` this node alone. Using the first
    // where the second exists would let a camera's metadata node pass as a picture node.
    const std::uint32_t caps =
        capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
    // Streaming is required because the session reads frames through mapped buffers, not with
    // read().
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return std::nullopt;
    return VideoNode {identified(node, v4l2Text(capability.card, sizeof capability.card),
                                 v4l2Text(capability.bus_info, sizeof capability.bus_info),
                                 v4l2Text(capability.driver, sizeof capability.driver)),
                      node};
}

std::optional<V4L2CaptureBackend::VideoNode> V4L2CaptureBackend::describeRefusedNode(
    const std::filesystem::path& node) const
{
    // Without the capabilities, sysfs tells the card name and the node's index on its device: a
    // camera's picture is its first node (index 0), metadata the ones after it.
    const std::filesystem::path classDevice = roots_.sys / "class" / "video4linux" / node.filename();
    const auto name = SysfsUSBDevice::attribute(classDevice / "name");
    // A missing index counts as 0, so a node is dropped only when sysfs says it is a later one or
    // gives no name.
    if (!name || name->empty() || SysfsUSBDevice::attribute(classDevice / "index").value_or("0") != "0")
        return std::nullopt;
    // The bus information cannot be asked for here, so the node's file name stands in, as in
    // "video2:Video". On USB it goes unused, and the id equals the one the node gets when it can
    // be opened.
    return VideoNode {identified(node, *name, node.filename().string(), ""), node};
}

CaptureVideoDevice V4L2CaptureBackend::identified(const std::filesystem::path& node, const std::string& name,
                                                  const std::string& busInfo, const std::string& driver) const
{
    CaptureVideoDevice info;
    info.name = name;
    // The id follows the USB port and not the node number, so a camera on "1-2.3" stays
    // "1-2.3:Video" if it returns as another node, and two equal cameras have different ids.
    if (const auto usb = SysfsUSBDevice::of(roots_.sys / "class" / "video4linux" / node.filename())) {
        info.id = usb->path + ":Video";
        info.manufacturer = usb->manufacturer;
        info.modelID = usb->modelID;
    } else {
        info.id = busInfo + ":Video";
        info.modelID = driver;
    }
    return info;
}

std::vector<V4L2CaptureBackend::VideoNode> V4L2CaptureBackend::videoNodes() const
{
    std::vector<std::pair<int, std::filesystem::path>> candidates;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty listing and no
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(roots_.dev, error))
        if (const int number = v4l2NodeNumber(entry.path().filename().string()); number >= 0)
            candidates.emplace_back(number, entry.path());
    // Directory order is arbitrary. Sorting by number puts video2 before video10 and settles which
    // node represents a device that has several.
    std::sort(candidates.begin(), candidates.end());
    std::vector<VideoNode> nodes;
    for (const auto& [number, path] : candidates) {
        auto node = describeNode(path);
        // A device with a second capture node is listed once, by its first.
        const bool listed = node && std::any_of(nodes.begin(), nodes.end(), [&](const VideoNode& known) {
                                return known.info.id == node->info.id;
                            });
        if (node && !listed)
            nodes.push_back(std::move(*node));
    }
    return nodes;
}

std::vector<CaptureVideoDevice> V4L2CaptureBackend::videoDevices() const
{
    std::vector<VideoNode> nodes = videoNodes();
    std::vector<CaptureVideoDevice> devices;
    for (const VideoNode& node : nodes)
        devices.push_back(node.info);
    // Taken only after the nodes were probed, so a slow device does not hold up a lookup in the
    // previous listing.
    std::lock_guard hold(nodesLock_);
    nodes_ = std::move(nodes);
    return devices;
}

std::optional<std::filesystem::path> V4L2CaptureBackend::nodeOf(const std::string& videoID) const
{
    const auto find = [&](const std::vector<VideoNode>& nodes) -> std::optional<std::filesystem::path> {
        const auto node = std::find_if(nodes.begin(), nodes.end(),
                                       [&](const VideoNode& known) { return known.info.id == videoID; });
        return node == nodes.end() ? std::nullopt : std::optional(node->node);
    };
    {
        std::lock_guard hold(nodesLock_);
        if (auto node = find(nodes_))
            return node;
    }
    // Reached when the last listing lacks the id or none was made yet. The nodes are probed afresh
    // without the lock, and the result is not remembered.
    return find(videoNodes());
}

std::vector<CaptureAudioDevice> V4L2CaptureBackend::audioDevices() const
{
    std::vector<CaptureAudioDevice> devices;
    for (ALSACaptureDeviceList::Entry& entry : ALSACaptureDeviceList::list(roots_.sys, ALSAAudioInputBackend::inputs()))
        devices.push_back(std::move(entry.info));
    return devices;
}

void V4L2CaptureBackend::setOnDevicesChanged(std::function<void()> changed)
{
    std::lock_guard hold(lock_);
    // The old watch ends before a new one is made, so two never run together; an empty callback
    // just ends watching.
    watch_.reset();
    if (changed)
        watch_ = std::make_unique<DeviceNodeWatch>(roots_.dev, std::move(changed));
}

std::unique_ptr<AudioInputStream> V4L2CaptureBackend::openSound(const std::string& audioID) const
{
    // The id is matched against a fresh list to get the ALSA name to open. With no match the
    // result is null, which open() treats as having no sound.
    for (const auto& entry : ALSACaptureDeviceList::list(roots_.sys, ALSAAudioInputBackend::inputs()))
        if (entry.info.id == audioID)
            return ALSAAudioInputBackend::openNamed(entry.alsaName).stream;
    return nullptr;
}

CaptureBackend::OpenResult V4L2CaptureBackend::open(const OpenRequest& request, const Outputs& outputs)
{
    const auto node = nodeOf(request.videoID);
    if (!node)
        return v4l2OpenFailure(ENODEV);
    const int fd = io_.open(node->string(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return v4l2OpenFailure(-fd);
    auto negotiated = v4l2Negotiate(io_, fd);
    if (auto* failure = std::get_if<OpenFailure>(&negotiated)) {
        // Until a session exists the descriptor belongs to this method; afterwards the session
        // closes it in its destructor.
        io_.close(fd);
        return *failure;
    }
    // Sound that cannot be opened does not fail the open: the pictures go ahead and audioAttached
    // tells the caller.
    std::unique_ptr<AudioInputStream> sound = request.audioID ? openSound(*request.audioID) : nullptr;
    // Noted before the stream is moved into the session, which leaves `sound` null.
    const bool audioAttached = sound != nullptr;
    return Opened {std::make_unique<V4L2CaptureSession>(io_, fd, std::get<V4L2CaptureSession::Stream>(negotiated),
                                                        std::move(sound), outputs),
                   audioAttached};
}

} // namespace palomir
