/*
 * Tests the Linux camera and sound backend without hardware. Device nodes and sysfs entries are
 * plain files in a temporary folder, the V4L2 calls go to a fake that answers from a table keyed
 * by node path, and sound comes through real ALSA devices that read files or pipes. Pictures and
 * samples travel from the backend over two serial queues to a collecting delegate, or through the
 * hub into recorded movies that are read back with ffprobe. A node needs both its file and its
 * table entry: the file is what the folder shows, the entry decides what opening and streaming do.
 */
#include "CaptureTakeSpan.h"
#include "Engines/Capture/ALSACaptureDeviceList.h"
#include "Engines/Capture/CaptureAudioSample.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/CaptureSampleDelegate.h"
#include "Engines/Capture/LinuxCapturePermissions.h"
#include "Engines/Capture/V4L2CaptureBackend.h"
#include "Engines/Capture/V4L2Io.h"
#include "Engines/Program/AudioInputStream.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "Support/SerialExecutor.h"
#include "TestSupport/ALSAUserConfig.h"
#include "TestSupport/ChildCost.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/PCMSignals.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Media = CapturePermissions::Media;
using Status = CapturePermissions::Status;

// A file that cannot be read gives an empty vector, which the size check on the reference picture
// catches before any pixel is compared.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Canned V4L2 answers: nodes by path with their capabilities, formats and frames. Each open stream
// hands out its node's frames in turn, paced at its rate, and a node can be made to vanish
// mid-stream.
class FakeV4L2 final : public V4L2Io {
public:
    // The defaults describe a working 1080p YUYV camera, so a test sets only what differs.
    struct Node {
        std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        std::string card = "USB Video";
        std::string driver = "uvcvideo";
        std::string bus = "usb-0000:00:14.0-2";
        std::vector<std::uint32_t> formats {V4L2_PIX_FMT_YUYV};
        std::uint32_t current = V4L2_PIX_FMT_YUYV;
        std::uint32_t width = 1920;
        std::uint32_t height = 1080;
        // A positive errno value, handed back negated by `open`; 0 lets the node open.
        int openError = 0;
        // Handed out in a circle. With none, a stream opens and starts but has no picture to give.
        std::vector<std::vector<std::uint8_t>> frames;
        int framesBeforeGone = -1; // -1: never goes
    };

    // Tests edit this directly, without the private lock, so change a node only while nothing
    // streams from it. References to its entries stay valid when other nodes are added, but not
    // after `clear`.
    std::map<std::string, Node> nodes;

    int open(const std::string& path, int) override
    {
        std::lock_guard hold(lock_);
        const auto node = nodes.find(path);
        if (node == nodes.end())
            return -ENOENT;
        if (node->second.openError != 0)
            return -node->second.openError;
        // Each open gets its own stream state, even on the same node. Numbers only go up, so a
        // descriptor used after its close finds no entry and gets EBADF instead of someone else's
        // stream.
        fds_[next_] = {path};
        return next_++;
    }

    void close(int fd) override
    {
        std::lock_guard hold(lock_);
        fds_.erase(fd);
    }

    int ioctl(int fd, unsigned long request, void* argument) override
    {
        std::lock_guard hold(lock_);
        const auto open = fds_.find(fd);
        if (open == fds_.end())
            return -EBADF;
        Node& node = nodes[open->second.path];
        Stream& stream = open->second;
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            *capability = {};
            // The structure was zeroed just before and the last byte is left out of the copy, so a
            // name that is too long is cut but still terminated.
            std::strncpy(reinterpret_cast<char*>(capability->card), node.card.c_str(), sizeof capability->card - 1);
            std::strncpy(reinterpret_cast<char*>(capability->driver), node.driver.c_str(), sizeof capability->driver - 1);
            std::strncpy(reinterpret_cast<char*>(capability->bus_info), node.bus.c_str(), sizeof capability->bus_info - 1);
            // This flag tells the caller that `device_caps`, which describes this one node, is
            // filled in.
            capability->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
            capability->device_caps = node.caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // EINVAL ends the enumeration: with one format, index 0 succeeds and index 1 stops the
            // caller's loop.
            if (description->index >= node.formats.size())
                return -EINVAL;
            description->pixelformat = node.formats[description->index];
            return 0;
        }
        // An unknown format is not an error. As with a real driver, the request succeeds and the
        // answer below names the format that stays in force, so the caller has to read it back.
        case VIDIOC_S_FMT:
            if (std::find(node.formats.begin(), node.formats.end(),
                          static_cast<v4l2_format*>(argument)->fmt.pix.pixelformat)
                != node.formats.end())
                node.current = static_cast<v4l2_format*>(argument)->fmt.pix.pixelformat;
            [[fallthrough]];
        case VIDIOC_G_FMT: {
            auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
            pix.width = node.width;
            pix.height = node.height;
            pix.pixelformat = node.current;
            // Bytes in one row: YUYV has two per pixel, 3840 for a width of 1920; NV12 has one per
            // pixel in its luma plane, 1920. Other formats report 0, as compressed pictures have
            // no fixed row.
            pix.bytesperline = node.current == V4L2_PIX_FMT_YUYV ? 2 * node.width
                : node.current == V4L2_PIX_FMT_NV12              ? node.width
                                                                 : 0;
            return 0;
        }
        case VIDIOC_G_PARM:
            // Seconds per frame as a fraction: 1/30 is the 30 pictures a second the tests expect
            // of the active format.
            static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe = {1, 30};
            return 0;
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            // Starts at 1 so that a node without frames still gets buffers with an address to map.
            std::size_t largest = 1;
            for (const auto& frame : node.frames)
                largest = std::max(largest, frame.size());
            // All buffers are as large as the node's largest frame at this moment, so frames must
            // not grow while a stream is set up. Asking again replaces the buffers, and pointers
            // mapped earlier become invalid.
            stream.buffers.assign(request->count, std::vector<std::uint8_t>(largest));
            stream.queue.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->length = static_cast<std::uint32_t>(stream.buffers.at(buffer->index).size());
            // A token rather than a real file offset: buffer 2 is given 8192, and `mmap` divides
            // by the same step to get back to 2.
            buffer->m.offset = buffer->index * kOffsetStep;
            return 0;
        }
        case VIDIOC_QBUF:
            stream.queue.push_back(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        case VIDIOC_DQBUF: {
            // Checked before anything else, so the device disappears even while buffers are
            // queued. With a limit of 3, dequeues 0, 1 and 2 succeed and the fourth call returns
            // ENODEV.
            if (node.framesBeforeGone >= 0 && stream.dequeued >= node.framesBeforeGone)
                return -ENODEV;
            // Nothing to fill or nothing to show: the caller is told to try again, as a
            // non-blocking device would.
            if (stream.queue.empty() || node.frames.empty())
                return -EAGAIN;
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->index = stream.queue.front();
            stream.queue.pop_front();
            // The count also picks the frame: with two frames, dequeues 0, 1, 2 give frames 0, 1,
            // 0.
            const auto& frame = node.frames[stream.dequeued++ % node.frames.size()];
            std::copy(frame.begin(), frame.end(), stream.buffers[buffer->index].begin());
            // May be less than the buffer's length, since compressed frames differ in size; the
            // reader has to go by this value.
            buffer->bytesused = static_cast<std::uint32_t>(frame.size());
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return 0;
        default:
            // The usual reply to a request a device does not know, so optional queries fail
            // without ending the stream.
            return -ENOTTY;
        }
    }

    void* mmap(int fd, std::size_t, off_t offset) override
    {
        std::lock_guard hold(lock_);
        // Points straight into the stream's own buffer, so the mapping ends when the descriptor is
        // closed or the buffers are requested anew, whether or not `munmap` was called.
        return fds_.at(fd).buffers.at(offset / kOffsetStep).data();
    }

    // Nothing to release: the memory belongs to the stream.
    void munmap(void*, std::size_t) override {}

    int waitReadable(int, int) override
    {
        // This sleep is what paces a stream, at about 30 frames a second. It reports ready
        // whatever the state, leaving it to the dequeue to say that the device is gone, and holds
        // no lock, so other threads can open, close or query meanwhile.
        std::this_thread::sleep_for(33ms);
        return 1;
    }

    // Lets a test show that a listing or a failed open closed whatever it had opened.
    int openDescriptors()
    {
        std::lock_guard hold(lock_);
        return int(fds_.size());
    }

private:
    static constexpr off_t kOffsetStep = 4096;

    // An open node: its buffers, those queued for filling, and how many it has handed out.
    struct Stream {
        std::string path;
        std::vector<std::vector<std::uint8_t>> buffers;
        std::deque<std::uint32_t> queue;
        int dequeued = 0;
    };

    std::mutex lock_;
    std::map<int, Stream> fds_;
    int next_ = 3;
};

// A pipe an ALSA file PCM reads as its input, fed with a stereo float sine at 48 kHz in real time:
// the null device under such a PCM hands out periods as fast as they are asked for, so the pace has
// to come from here. Whole capture periods go in at a time, so that each read of the capture takes
// one; the pipe holds two, and a period that finds it full (nobody capturing) is dropped.
class V4L2TestTonePipe {
public:
    static constexpr std::uint32_t kPeriodFrames = AudioInputStream::kPeriodFrames; // what a capture reads
    static constexpr double kRate = 48000;
    static constexpr float kAmplitude = 0.5f;

    V4L2TestTonePipe(const std::filesystem::path& path, double frequency)
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Read and write: an open for reading never waits, and a write never meets a closed end.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // The kernel may round the capacity up and returns what it set. Equality shows that
        // exactly two periods fit, which bounds how much old sound can wait for a reader.
        EXPECT_EQ(::fcntl(fd_, F_SETPIPE_SZ, 2 * kPeriodBytes), 2 * kPeriodBytes);
        thread_ = std::jthread([this, frequency](std::stop_token stop) { feed(stop, frequency); });
    }

    ~V4L2TestTonePipe()
    {
        // Assigning an empty thread asks the running one to stop and joins it. That has to come
        // before the close, or the feeder could write to a closed descriptor.
        thread_ = {};
        ::close(fd_);
    }

    // The running thread holds `this` and the object owns the descriptor, so it can be neither
    // copied nor moved.
    V4L2TestTonePipe(const V4L2TestTonePipe&) = delete;
    V4L2TestTonePipe& operator=(const V4L2TestTonePipe&) = delete;

private:
    // Two interleaved float channels: 8 bytes per frame.
    static constexpr int kPeriodBytes = kPeriodFrames * 2 * sizeof(float);

    void feed(std::stop_token stop, double frequency) const
    {
        const auto begun = std::chrono::steady_clock::now();
        const std::chrono::duration<double> period(kPeriodFrames / kRate);
        std::vector<float> interleaved(std::size_t {kPeriodFrames} * 2);
        for (std::int64_t index = 0; !stop.stop_requested(); ++index) {
            // Each period starts at the frame where the one before it ended, so the sine runs on
            // without a jump that would add zero crossings to the measured frequency.
            const auto tone = test::sineBuffer(kRate, 1, frequency, kAmplitude, index * kPeriodFrames, kPeriodFrames);
            for (std::uint32_t i = 0; i < kPeriodFrames; ++i)
                interleaved[2 * i] = interleaved[2 * i + 1] = tone->floatChannel(0)[i];
            // Waits for a moment counted from the start rather than for a fixed length, so the
            // time spent computing and writing does not add up to a drift from real time.
            std::this_thread::sleep_until(begun + std::chrono::duration_cast<std::chrono::nanoseconds>(period * index));
            // The result is ignored on purpose: a full pipe refuses the write at once, and that
            // period is simply lost.
            [[maybe_unused]] const auto written = ::write(fd_, interleaved.data(), kPeriodBytes);
        }
    }

    int fd_ = -1;
    std::jthread thread_;
};

// Keeps the first picture and every sound sample delivered.
class CollectingDelegate final : public CaptureSampleDelegate {
public:
    void captureVideo(PixelBufferRef image) override
    {
        // Pictures and sound arrive on different queues while the test thread reads, so all the
        // fields share one lock, and tests take it before looking at them.
        std::lock_guard hold(lock);
        // Only the first picture is kept, since its pixels are compared; later ones are just
        // counted.
        if (!first)
            first = image;
        ++pictures;
    }

    void captureAudio(const CaptureAudioSample& sample) override
    {
        std::lock_guard hold(lock);
        sound.push_back(sample);
    }

    std::mutex lock;
    PixelBufferRef first;
    int pictures = 0;
    std::vector<CaptureAudioSample> sound;
};

// A device root and a sysfs tree in a temporary folder, the canned V4L2 answers, and the outputs a
// session delivers to.
class V4L2CaptureBackendTest : public testing::Test {
protected:
    V4L2CaptureBackendTest()
    {
        std::filesystem::create_directories(dev());
        std::filesystem::create_directories(sys());
    }

    std::filesystem::path dev() const { return home.root() / "dev"; }
    std::filesystem::path sys() const { return home.root() / "sys"; }

    // A node file and its canned answers; on USB at `usbPath` when one is given.
    FakeV4L2::Node& addNode(const std::string& name, const std::string& usbPath = "",
                            const std::string& manufacturer = "")
    {
        // Only a name in the folder. Opening that path goes to the fake and never to this file.
        std::ofstream(dev() / name) << "";
        if (!usbPath.empty())
            linkToUSB(sys() / "class" / "video4linux" / name, usbPath, manufacturer, "046d", "0825");
        // Creates the entry with its defaults the first time; for a node added again it returns
        // the existing one with whatever was set before.
        return io.nodes[(dev() / name).string()];
    }

    // <classDevice>/device → the USB device's interface folder, beside the device's attributes.
    void linkToUSB(const std::filesystem::path& classDevice, const std::string& usbPath,
                   const std::string& manufacturer, const std::string& vendor, const std::string& product)
    {
        // For "1-2" this makes the device folder `1-2` with the interface `1-2:1.0` inside it. The
        // class link points at the interface, so the maker and the ids are found one folder above
        // the link's target.
        const auto usb = sys() / "devices" / "pci0000:00" / "usb1" / usbPath;
        std::filesystem::create_directories(usb / (usbPath + ":1.0"));
        std::ofstream(usb / "manufacturer") << manufacturer << "\n";
        std::ofstream(usb / "idVendor") << vendor << "\n";
        std::ofstream(usb / "idProduct") << product << "\n";
        std::filesystem::create_directories(classDevice);
        // A test may add the same node twice, and creating a link that already exists would throw.
        if (!std::filesystem::is_symlink(classDevice / "device"))
            std::filesystem::create_directory_symlink(usb / (usbPath + ":1.0"), classDevice / "device");
    }

    // The backend gets a pointer to the fixture's fake, so it has to be gone before the fixture
    // is; the tests keep it as a local.
    V4L2CaptureBackend makeBackend() { return V4L2CaptureBackend({dev(), sys()}, &io); }

    CaptureBackend::Outputs outputs() { return {delegate, videoQueue, audioQueue}; }

    // A 1080p test picture in the camera's format made by the ffmpeg command line, and ffmpeg's own
    // BGRA conversion of it.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> ffmpegFrame(const std::string& name,
                                                                                 const std::string& encode,
                                                                                 const std::string& decodeInput)
    {
        const std::string frame = (home.root() / name).string();
        // Two runs: the first writes the picture in the camera's format, the second converts that
        // same file, so both results come from identical input. Raw YUYV carries no header, which
        // is why the decoding options have to repeat its size and pixel format.
        EXPECT_EQ(test::runShell("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 "
                                 + encode + " '" + frame + "'")
                      .status,
                  0);
        EXPECT_EQ(test::runShell("ffmpeg -loglevel error -y " + decodeInput + " -i '" + frame
                                 + "' -pix_fmt bgra -f rawvideo '" + frame + ".bgra'")
                      .status,
                  0);
        return {readBytes(frame), readBytes(frame + ".bgra")};
    }

    test::TempHome home;
    // Capture PCMs reading stereo float samples from files.
    test::ALSAUserConfig alsa {home.root()};
    FakeV4L2 io;
    // Members are destroyed in reverse order, so both queues go before the delegate they deliver
    // to, and the delegate before the fake.
    CollectingDelegate delegate;
    SerialExecutor videoQueue {"test video"};
    SerialExecutor audioQueue {"test audio"};
};

TEST_F(V4L2CaptureBackendTest, ListsCaptureNodesWithTheirUSBIdentityAndLeavesMetadataNodesOut)
{
    addNode("video0", "1-2", "Logitech").card = "HD Webcam C270";
    // Shares the USB path of `video0`, as the second node of a real webcam does. Listing it as
    // well would give two devices one id.
    addNode("video1", "1-2", "Logitech").caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    auto& builtIn = addNode("video2");
    builtIn.card = "Integrated Camera";
    builtIn.bus = "platform:vivid-000";
    builtIn.driver = "vivid";
    std::ofstream(dev() / "videoX") << ""; // not a node name
    // Nodes the user may not open are described from sysfs; only a device's first node is a picture.
    addNode("video3", "1-4", "Elgato").openError = EACCES;
    // The folder exists because `addNode` was given a USB path. For a refused node these two files
    // stand in for the capability query.
    std::ofstream(sys() / "class" / "video4linux" / "video3" / "name") << "Cam Link 4K\n";
    std::ofstream(sys() / "class" / "video4linux" / "video3" / "index") << "0\n";
    addNode("video4", "1-4", "Elgato").openError = EACCES;
    std::ofstream(sys() / "class" / "video4linux" / "video4" / "name") << "Cam Link 4K\n";
    std::ofstream(sys() / "class" / "video4linux" / "video4" / "index") << "1\n";

    const auto devices = makeBackend().videoDevices();
    ASSERT_EQ(devices.size(), 3u);
    // On USB the id is the port path and the model the vendor and product ids. The node without
    // USB falls back to its bus string and driver name, and leaves the maker empty.
    EXPECT_EQ(devices[0], (CaptureVideoDevice {"1-2:Video", "HD Webcam C270", "Logitech", "046d:0825", false}));
    EXPECT_EQ(devices[1], (CaptureVideoDevice {"platform:vivid-000:Video", "Integrated Camera", "", "vivid", false}));
    EXPECT_EQ(devices[2], (CaptureVideoDevice {"1-4:Video", "Cam Link 4K", "Elgato", "046d:0825", false}));
    EXPECT_EQ(io.openDescriptors(), 0);
}

TEST_F(V4L2CaptureBackendTest, FramesArriveAsBGRAMatchingFfmpegsConversion)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> offered;
        std::uint32_t current; // a format the converter does not read makes the open choose
        const char* encode;
        const char* decodeInput;
    };
    const Case cases[] = {
        {"yuyv", {V4L2_PIX_FMT_YUYV}, V4L2_PIX_FMT_YUYV, "-pix_fmt yuyv422 -f rawvideo",
         "-f rawvideo -pix_fmt yuyv422 -s 1920x1080"},
        {"mjpeg", {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG}, V4L2_PIX_FMT_H264,
         "-pix_fmt yuvj422p -q:v 3 -f mjpeg", "-f mjpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [frame, reference] = ffmpegFrame(c.name, c.encode, c.decodeInput);
        // The second round gets the same node back and overwrites it. There H264 is both current
        // and offered first, so the open has to pass it over and switch to MJPEG.
        auto& node = addNode("video0", "1-2");
        node.formats = c.offered;
        node.current = c.current;
        node.frames = {frame};
        {
            // Without this reset the wait below would be satisfied at once by the previous round's
            // picture.
            std::lock_guard hold(delegate.lock);
            delegate.first = PixelBufferRef();
        }
        auto backend = makeBackend();
        auto result = backend.open({"1-2:Video", std::nullopt}, outputs());
        ASSERT_TRUE(std::holds_alternative<CaptureBackend::Opened>(result));
        // A reference into `result`, which therefore has to stay alive until the session has
        // stopped.
        auto& session = *std::get<CaptureBackend::Opened>(result).session;
        EXPECT_EQ(session.activeFormat().width, 1920u);
        EXPECT_EQ(session.activeFormat().maxFrameRate, 30);
        session.start();
        EXPECT_TRUE(session.isRunning());
        ASSERT_TRUE(test::waitFor([&] {
            std::lock_guard hold(delegate.lock);
            return bool(delegate.first);
        }, 10000ms));
        session.stop();
        EXPECT_FALSE(session.isRunning());
        std::lock_guard hold(delegate.lock);
        const PixelBuffer& picture = *delegate.first;
        ASSERT_EQ(picture.format(), PixelBuffer::Format::BGRA);
        // 8'294'400 bytes. If ffmpeg failed, the reference is too short and the test stops here
        // instead of reading past its end.
        ASSERT_EQ(reference.size(), std::size_t {1920} * 1080 * 4);
        int largest = 0;
        std::uint64_t total = 0;
        // Goes row by row because a pixel buffer's rows may be padded, while ffmpeg's output is
        // packed: byte x of row y lies at y * 7680 + x.
        for (std::uint32_t y = 0; y < 1080; ++y)
            for (std::uint32_t x = 0; x < 1920 * 4; ++x) {
                const int d = std::abs(int(picture.row(y)[x]) - int(reference[y * 1920 * 4 + x]));
                largest = std::max(largest, d);
                total += d;
            }
        // turbojpeg upsamples chroma unlike ffmpeg, so hard colour edges of the JPEG differ by far
        // more than 2 (and its inverse DCT rounds unlike ffmpeg's, 3 apart even with ffmpeg's own
        // upsampling): that path is held to ffmpeg's picture on average.
        if (c.current == V4L2_PIX_FMT_YUYV)
            EXPECT_LE(largest, 2);
        else
            EXPECT_LE(double(total) / (1920.0 * 1080 * 4), 1.0) << "largest " << largest;
    }
}

TEST_F(V4L2CaptureBackendTest, OpenFailuresAndAVanishingDevice)
{
    using Kind = CaptureBackend::OpenFailure::Kind;
    const std::string path = (dev() / "video0").string();
    addNode("video0", "1-2").frames = {std::vector<std::uint8_t>(1920 * 1080 * 2, 0x80)};
    auto backend = makeBackend();
    // The node still opens at this point; the errors set below are met by the open alone.
    ASSERT_EQ(backend.videoDevices().size(), 1u);
    struct Case {
        int openError;
        std::vector<std::uint32_t> formats;
        Kind kind;
        const char* message;
    };
    // Each round overwrites both the error and the formats, so no case inherits from the one
    // before. A null message means that only the kind is checked.
    const Case cases[] = {
        {EACCES, {V4L2_PIX_FMT_YUYV}, Kind::accessDenied, nullptr},
        {EPERM, {V4L2_PIX_FMT_YUYV}, Kind::accessDenied, nullptr},
        {EBUSY, {V4L2_PIX_FMT_YUYV}, Kind::busy, nullptr},
        {0, {V4L2_PIX_FMT_H264}, Kind::inputFailed, V4L2CaptureBackend::kNoUsableFormat},
        // The system's text stays in the log: the operator reads what happened and what to do.
        {ENODEV,
         {V4L2_PIX_FMT_YUYV},
         Kind::inputFailed,
         "The device could not be opened: it is no longer connected; check its cable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openError);
        io.nodes[path].openError = c.openError;
        io.nodes[path].formats = c.formats;
        auto result = backend.open({"1-2:Video", std::nullopt}, outputs());
        const auto* failure = std::get_if<CaptureBackend::OpenFailure>(&result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind, c.kind);
        if (c.message) {
            EXPECT_EQ(failure->message, c.message);
        }
        // Matters most for the case with error 0: there the node does open and is turned down only
        // for its formats, so its descriptor has to be closed again.
        EXPECT_EQ(io.openDescriptors(), 0);
    }

    // Gone after three frames: the stream ends and the session no longer runs.
    io.nodes[path] = {};
    // A whole grey 1080p YUYV picture, two bytes a pixel: 4'147'200 bytes.
    io.nodes[path].frames = {std::vector<std::uint8_t>(1920 * 1080 * 2, 0x80)};
    io.nodes[path].framesBeforeGone = 3;
    auto result = backend.open({"1-2:Video", std::nullopt}, outputs());
    ASSERT_TRUE(std::holds_alternative<CaptureBackend::Opened>(result));
    auto& session = *std::get<CaptureBackend::Opened>(result).session;
    session.start();
    // Nobody calls `stop`; the session has to end by itself once the fourth dequeue reports the
    // device gone, roughly 0.13 s after the start.
    EXPECT_TRUE(test::waitFor([&] { return !session.isRunning(); }, 5000ms));
    std::lock_guard hold(delegate.lock);
    // The fake hands out three pictures, so more would mean one delivered twice. Fewer are
    // accepted, as some may not have reached the delegate yet.
    EXPECT_GE(delegate.pictures, 1);
    EXPECT_LE(delegate.pictures, 3);
}

TEST_F(V4L2CaptureBackendTest, RefusedNodesAreDeniedPermissionAndBlockTheHub)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> nodes; // name, open error
        Media media;
        Status expected;
    };
    // Denied needs at least one node of the right kind and a refusal from all of them: a single
    // node that opens is enough, and a busy one was not refused. Having no nodes counts as
    // authorised, since nothing has been forbidden.
    const Case cases[] = {
        {"no nodes", {}, Media::camera, Status::authorised},
        {"every video node refused", {{"video0", EACCES}, {"video1", EPERM}}, Media::camera, Status::denied},
        {"one video node opens", {{"video0", EACCES}, {"video1", 0}}, Media::camera, Status::authorised},
        {"a busy node is not a refusal", {{"video0", EBUSY}}, Media::camera, Status::authorised},
        {"capture PCM refused", {{"snd/pcmC1D0c", EACCES}, {"snd/pcmC1D0p", 0}}, Media::microphone, Status::denied},
        {"playback PCMs do not count", {{"snd/pcmC1D0p", EACCES}}, Media::microphone, Status::authorised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, so that a node left from the one before cannot change the answer.
        std::filesystem::remove_all(dev());
        std::filesystem::create_directories(dev() / "snd");
        io.nodes.clear();
        for (const auto& [name, error] : c.nodes) {
            std::ofstream(dev() / name) << "";
            io.nodes[(dev() / name).string()].openError = error;
        }
        LinuxCapturePermissions permissions(dev(), io);
        EXPECT_EQ(permissions.status(c.media), c.expected);
        // Left empty until the callback runs. The comparison below fails on an empty value, so it
        // also shows that the answer comes before `requestAccess` returns.
        std::optional<bool> granted;
        permissions.requestAccess(c.media, [&](bool answer) { granted = answer; });
        EXPECT_EQ(granted, c.expected == Status::authorised);
    }

    // A node listed while it opened, then refused: the hub shows the blocking sentence, and opens
    // it once it may.
    std::filesystem::remove_all(dev());
    std::filesystem::create_directories(dev());
    io.nodes.clear();
    addNode("video0", "1-2").frames = {std::vector<std::uint8_t>(1920 * 1080 * 2)};
    auto backend = makeBackend();
    ManualMainThreadScheduler scheduler;
    CameraCaptureHub hub(backend, scheduler, [] { return 0ns; });
    hub.refreshDevices();
    ASSERT_EQ(hub.devices().size(), 1u);
    io.nodes[(dev() / "video0").string()].openError = EACCES;
    // Once the node refuses to open, its name can only come from sysfs.
    std::ofstream(sys() / "class" / "video4linux" / "video0" / "name") << "USB Video\n";
    hub.use({"1-2:Video"});
    EXPECT_EQ(hub.errors().at("1-2:Video"), CameraCaptureHub::kCameraBlocked);
    io.nodes[(dev() / "video0").string()].openError = 0;
    // Releasing the device first makes the next `use` a change, and so a fresh attempt at the node
    // that now opens.
    hub.use({});
    hub.use({"1-2:Video"});
    EXPECT_FALSE(hub.errors().contains("1-2:Video"));
    EXPECT_TRUE(test::pumpUntil([&] { return hub.isRunning("1-2:Video"); }));
    hub.shutDown();
}

TEST_F(V4L2CaptureBackendTest, NodesComingAndGoingAreNoticed)
{
    auto backend = makeBackend();
    std::atomic<int> notices {0};
    backend.setOnDevicesChanged([&] { ++notices; });
    const auto noticed = [&](const std::function<void()>& change) {
        // Looks for any rise rather than exactly one, because a single change to the folder may be
        // reported more than once.
        const int before = notices;
        change();
        return test::waitFor([&] { return notices > before; }, 5000ms);
    };
    EXPECT_TRUE(noticed([&] { std::ofstream(dev() / "video4") << ""; }));
    EXPECT_TRUE(noticed([&] { std::filesystem::remove(dev() / "video4"); }));
    // The sound folder appears only after the watch has begun, and the next check needs the watch
    // to have followed it inside.
    EXPECT_TRUE(noticed([&] { std::filesystem::create_directory(dev() / "snd"); }));
    EXPECT_TRUE(noticed([&] { std::ofstream(dev() / "snd" / "pcmC1D0c") << ""; }));
    // Other nodes are none of the hub's business.
    const int before = notices;
    std::ofstream(dev() / "ttyS9") << "";
    // Silence can only be shown by waiting, so this time is spent on each run.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(notices, before);
    // `notices` is declared after the backend and destroyed before it, so the callback that refers
    // to it has to be taken away first.
    backend.setOnDevicesChanged(nullptr);
}

// The times the device watch's thread gave up the processor to wait, each a wake-up to come; -1
// while no such thread runs.
long deviceWatchWaits()
{
    const auto folders = test::threadFoldersNamed("device watch");
    if (folders.empty())
        return -1;
    // The kernel's count of voluntary switches in the thread's status file goes up each time the
    // thread blocks, so the difference between two readings is how often it went back to waiting.
    return static_cast<long>(test::ChildCost::ThreadTotals::field(folders.front() / "status", "voluntary_ctxt_switches:"));
}

// A watch with nothing to tell sleeps through an idle second, and its thread ends with it.
TEST_F(V4L2CaptureBackendTest, AnIdleWatchSleeps)
{
    auto backend = makeBackend();
    std::atomic<int> notices {0};
    backend.setOnDevicesChanged([&] { ++notices; });
    long before = -1;
    // The thread may take a moment to appear, so this polls until a first reading is there and
    // keeps it as the starting point.
    ASSERT_TRUE(test::waitFor([&] { return (before = deviceWatchWaits()) >= 0; }, 5000ms));
    std::this_thread::sleep_for(1s);
    const long woken = deviceWatchWaits() - before;
    // Leaves room for a wait or two as the watch settles. A watch that polled, even twice a
    // second, would come close to the limit or pass it.
    EXPECT_LT(woken, 3) << woken << " wake-ups in an idle second";
    EXPECT_EQ(notices, 0);
    backend.setOnDevicesChanged(nullptr);
    // Checked without waiting: taking the callback away has to end the thread before the call
    // returns.
    EXPECT_EQ(deviceWatchWaits(), -1) << "the watch's thread outlived it";
}

TEST_F(V4L2CaptureBackendTest, SoundCardsAreListedOncePerCardAndPairByUSBPath)
{
    linkToUSB(sys() / "class" / "sound" / "card1", "1-2", "Logitech", "046d", "0825");
    std::filesystem::create_directories(sys() / "devices" / "pci0000:00" / "0000:00:1f.3");
    std::filesystem::create_directories(sys() / "class" / "sound" / "card0");
    // This link leads to a PCI device with no USB attributes, so the card has no port path to be
    // named by and no maker.
    std::filesystem::create_directory_symlink(sys() / "devices" / "pci0000:00" / "0000:00:1f.3",
                                              sys() / "class" / "sound" / "card0" / "device");
    // Five names for three sources. Card 1 appears three times and is listed once, under its
    // `sysdefault` name although `hw` comes first; card 0 has only its `plughw` name. The last
    // belongs to no card and keeps its own name as its id.
    const std::vector<ALSAAudioInputBackend::Input> inputs {
        {"hw:CARD=1,DEV=0", "USB Device, USB Audio", 2},
        {"sysdefault:CARD=1", "USB Device, USB Audio", 2},
        {"front:CARD=1,DEV=0", "USB Device front", 2},
        {"plughw:CARD=0,DEV=0", "HDA Intel PCH, ALC3246 Analog", 2},
        {"palomir_file", "File Mic", 1},
    };
    const auto entries = ALSACaptureDeviceList::list(sys(), inputs);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].info, (CaptureAudioDevice {"1-2:Audio", "USB Device, USB Audio", "Logitech", false}));
    EXPECT_EQ(entries[0].alsaName, "sysdefault:CARD=1");
    EXPECT_EQ(entries[1].info, (CaptureAudioDevice {"card0:Audio", "HDA Intel PCH, ALC3246 Analog", "", true}));
    EXPECT_EQ(entries[2].info, (CaptureAudioDevice {"palomir_file", "File Mic", "", false}));
    // The short form without `CARD=` is read too, and -1 stands for a name that refers to no card.
    EXPECT_EQ(ALSACaptureDeviceList::cardIndex("hw:2"), 2);
    EXPECT_EQ(ALSACaptureDeviceList::cardIndex("default"), -1);
}

TEST_F(V4L2CaptureBackendTest, ARealALSAInputIsListedAndItsSamplesArriveAsTheCamerasSound)
{
    constexpr std::size_t kFrames = 4096;
    {
        // The inner block closes the stream, so all samples are in the file before ALSA reads it.
        std::ofstream samples(home.root() / "mic.raw", std::ios::binary);
        for (std::size_t k = 0; k < kFrames * 2; ++k) {
            // A rising ramp in which each value tells its own place: frame 5, channel 1 is sample
            // 11, so 11/65536. Dividing by a power of two is exact in a float, which allows
            // comparing with equality later.
            const float sample = static_cast<float>(k) / 65536.0f;
            samples.write(reinterpret_cast<const char*>(&sample), sizeof sample);
        }
    }
    alsa.addCapture("palomir_cam_mic", "Desk Mic", 2, home.root() / "mic.raw");
    addNode("video0", "1-2").frames = {std::vector<std::uint8_t>(1920 * 1080 * 2, 0x80)};
    auto backend = makeBackend();
    const auto audio = backend.audioDevices();
    ASSERT_TRUE(std::find(audio.begin(), audio.end(), CaptureAudioDevice {"palomir_cam_mic", "Desk Mic", "", false})
                != audio.end());

    auto result = backend.open({"1-2:Video", std::string("palomir_cam_mic")}, outputs());
    ASSERT_TRUE(std::holds_alternative<CaptureBackend::Opened>(result));
    auto& opened = std::get<CaptureBackend::Opened>(result);
    EXPECT_TRUE(opened.audioAttached);
    opened.session->start();
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard hold(delegate.lock);
        // Two samples show that the capture goes on after its first read; only the first is
        // examined.
        return delegate.sound.size() >= 2;
    }, 5000ms));
    opened.session->stop();
    std::lock_guard hold(delegate.lock);
    const CaptureAudioSample& first = delegate.sound.front();
    ASSERT_TRUE(first.format);
    EXPECT_EQ(first.format->channels, 2u);
    EXPECT_TRUE(first.format->isFloat);
    // One buffer per channel: the interleaved input has to arrive split up.
    ASSERT_EQ(first.buffers.size(), 2u);
    ASSERT_GE(first.frameCount, 16u);
    for (std::uint32_t frame = 0; frame < 16; ++frame)
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            float value = 0;
            // The buffer holds plain bytes, so the float is copied out instead of read through a
            // cast pointer.
            std::memcpy(&value, first.buffers[channel].bytes.data() + frame * sizeof(float), sizeof value);
            EXPECT_EQ(value, static_cast<float>(frame * 2 + channel) / 65536.0f);
        }
}

// Two devices of canned pictures, each with its sound pinned to a real ALSA input of a tone of its
// own, recorded in one take and read back with ffprobe and ffmpeg.
TEST_F(V4L2CaptureBackendTest, ATakeWithRealALSASoundWritesEachDeviceWithItsOwnToneToAFileOfItsName)
{
    struct Device {
        std::string node;
        std::string usbPath;
        std::string card;
        std::string pcm;
        std::string mic;
        double frequency;
    };
    const Device devices[] = {
        {"video0", "1-2", "Desk Cam", "palomir_desk_mic", "Desk Mic", 700},
        {"video2", "1-3", "Stage Cam", "palomir_stage_mic", "Stage Mic", 1300},
    };
    // Declared before the backend and the hub and so destroyed after them, which keeps each pipe
    // fed for as long as a capture may read it. Held by pointer because the class cannot be moved.
    std::vector<std::unique_ptr<V4L2TestTonePipe>> tones;
    for (const Device& d : devices) {
        auto& node = addNode(d.node, d.usbPath);
        node.card = d.card;
        node.width = 320;
        node.height = 180;
        node.frames = {std::vector<std::uint8_t>(320 * 180 * 2, 0x80)};
        // The pipe has to exist at this path before the ALSA input that reads it is opened.
        tones.push_back(std::make_unique<V4L2TestTonePipe>(home.root() / d.pcm, d.frequency));
        alsa.addCapture(d.pcm, d.mic, 2, home.root() / d.pcm);
    }
    auto backend = makeBackend();
    ManualMainThreadScheduler scheduler;
    CameraCaptureHub hub(backend, scheduler, [] { return 0ns; });
    hub.refreshDevices();
    std::vector<std::string> ids;
    for (const Device& d : devices) {
        ids.push_back(d.usbPath + ":Video");
        // Pinned by the name a user would see, not by the ALSA name or the id.
        hub.setAudioPin(ids.back(), d.mic);
    }
    hub.use(ids);
    // Both cameras have to be delivering before the take starts, or the time a device needs to
    // start up would be missing from its file.
    ASSERT_TRUE(test::pumpUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return hub.framesDelivered(id) > 0; });
    }));
    const auto folder = home.root() / "Takes";
    const auto take = test::CaptureTakeSpan::record([&] { hub.startRecording(folder, "2026-03-01 10-00-00"); },
                                                    1500ms, [&] { hub.stopRecording(); });
    // Comes before the files are read, so that no capture is still running when they are checked.
    hub.shutDown();
    EXPECT_TRUE(hub.errors().empty());

    for (const Device& d : devices) {
        SCOPED_TRACE(d.card);
        const auto file = folder / (d.card + " 2026-03-01 10-00-00.mov");
        const auto report = test::Ffprobe::read(file);
        const auto video = test::Ffprobe::stream(report, "video");
        const auto audio = test::Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object() && audio.is_object());
        EXPECT_EQ(video.value("codec_name", ""), "h264");
        EXPECT_EQ(audio.value("codec_name", ""), "aac");
        // ffprobe gives durations as text. Picture and sound are each held to the measured span,
        // so a track that starts late or ends early is noticed.
        take.expectHolds(std::stod(video.value("duration", "0")));
        take.expectHolds(std::stod(audio.value("duration", "0")));

        // The file sounds the device's own tone at its level: not silence, nor the other's tone.
        const auto interleaved = test::Ffprobe::sound(file);
        const auto channels = static_cast<std::size_t>(audio.value("channels", 1));
        std::vector<float> left;
        // Steps over whole frames to take the first channel; counting zero crossings in
        // interleaved samples would give a wrong frequency.
        for (std::size_t i = 0; i < interleaved.size(); i += channels)
            left.push_back(interleaved[i]);
        ASSERT_FALSE(left.empty());
        // Within one per cent, 7 Hz for the first device and 13 Hz for the second. The tones are
        // 600 Hz apart, so swapped sound cannot pass.
        EXPECT_NEAR(test::zeroCrossingFrequency(left, std::stod(audio.value("sample_rate", "0"))), d.frequency,
                    d.frequency / 100);
        double energy = 0;
        for (const float sample : left)
            energy += double(sample) * sample;
        // The root mean square of a sine is its amplitude over the square root of two, here 0.5 /
        // 1.414 = 0.354. Silence would give 0, far outside the tolerance, which leaves room for
        // what the lossy codec changes.
        EXPECT_NEAR(std::sqrt(energy / double(left.size())), V4L2TestTonePipe::kAmplitude / std::numbers::sqrt2,
                    0.05);
    }
}

} // namespace
} // namespace palomir
