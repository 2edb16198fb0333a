// Preset thumbnails on real files in a temporary home, and stills fetched from cameras on loopback.
#include "Camera/CameraCredentials.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Support/FileUtil.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MemorySecretBackend.h"
#include "TestSupport/TempHome.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHTTPServer;

// Fills whole rows by byte, not by pixel, so the same loop serves both formats. In BGRA the four
// bytes of a pixel share one value, which makes a grey diagonal ramp: bytes 8 to 11 of row 1 hold
// (2 + 1) * 3 = 9. Larger results wrap at 256.
PixelBufferRef pattern(std::uint32_t width, std::uint32_t height,
                       PixelBuffer::Format format = PixelBuffer::Format::BGRA)
{
    auto picture = PixelBuffer::make(width, height, format);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < picture->bytesPerRow(); ++x)
            picture->row(y)[x] = std::uint8_t((x / 4 + y) * 3);
    return picture;
}

// Encodes the test pattern as a real JPEG. TurboJPEG allocates the output itself because `out`
// starts null, so the bytes are copied into the string before `tjFree` releases them.
std::string jpeg(int width, int height)
{
    auto picture = pattern(std::uint32_t(width), std::uint32_t(height));
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, picture->data(), width, int(picture->bytesPerRow()), height, TJPF_BGRX, &out, &size,
                          TJSAMP_420, 80, 0),
              0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// A view without a copy: the string must outlive its use. A literal passed here becomes a
// temporary string that lasts until the end of the full statement, long enough for a direct call
// to `store`.
std::span<const std::uint8_t> span(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The size the file's JPEG header states, or 0×0.
Size headerSize(const std::filesystem::path& file)
{
    auto bytes = FileUtil::readFile(file);
    if (!bytes)
        return {};
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // Filled in only when the header parses, so a missing file and a broken one both compare
    // unequal to any real size instead of stopping the test.
    Size size;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), &width,
                            &height, &subsampling, &colourspace)
        == 0)
        size = {width, height};
    tjDestroy(handle);
    return size;
}

// GoogleTest builds a new fixture for every test, so each one starts with its own home. Decoded
// pictures are also cached outside the fixture, which is why tests forget their keys when done or
// use names of their own.
class PresetThumbnailsTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::filesystem::path file(const std::string& key) const { return PresetThumbnails::directory() / key; }
};

TEST_F(PresetThumbnailsTest, FolderIsUnderTheDataHome)
{
    EXPECT_EQ(PresetThumbnails::directory(),
              std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Palomir" / "PresetThumbnails");
}

TEST_F(PresetThumbnailsTest, FramesAreFittedTo320By180)
{
    struct Case {
        std::uint32_t width, height;
        PixelBuffer::Format format;
        Size stored;
    };
    // The smaller of 320/width and 180/height sets the scale, for enlarging too. 640x480 takes
    // 0.375 and becomes 240x180; 160x90 doubles; 1080x1920 takes 0.09375, and its width of 101.25
    // is stored as 101.
    for (auto c :
         {Case {1920, 1080, PixelBuffer::Format::BGRA, {320, 180}},
          Case {640, 480, PixelBuffer::Format::BGRA, {240, 180}}, Case {160, 90, PixelBuffer::Format::BGRA, {320, 180}},
          Case {1080, 1920, PixelBuffer::Format::BGRA, {101, 180}},
          Case {1920, 1080, PixelBuffer::Format::UYVY, {320, 180}}}) {
        // The format belongs in the key because 1920x1080 appears twice, once as BGRA and once as
        // UYVY.
        const std::string key = "size-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-"
            + std::to_string(int(c.format)) + ".jpg";
        auto frame = pattern(c.width, c.height, c.format);
        PresetThumbnails::store(frame.get(), key);
        EXPECT_EQ(headerSize(file(key)), c.stored) << key;
        auto cached = PresetThumbnails::image(key);
        ASSERT_TRUE(cached) << key;
        EXPECT_EQ((Size {int(cached->width()), int(cached->height())}), c.stored) << key;
        PresetThumbnails::forget(key);
    }
}

TEST_F(PresetThumbnailsTest, NothingIsWrittenWithoutAPicture)
{
    // The cast selects the overload that takes a frame; the other one takes encoded bytes.
    PresetThumbnails::store(static_cast<const PixelBuffer*>(nullptr), "none.jpg");
    PresetThumbnails::store(span("not a picture at all"), "junk.jpg");
    PresetThumbnails::store(span(""), "empty.jpg");
    for (const char* key : {"none.jpg", "junk.jpg", "empty.jpg"}) {
        EXPECT_FALSE(std::filesystem::exists(file(key))) << key;
        EXPECT_FALSE(PresetThumbnails::image(key)) << key;
    }
}

TEST_F(PresetThumbnailsTest, CameraJPEGIsWrittenByteForByte)
{
    // 640x360 is larger than the 320x180 that frames are fitted to, so this also shows that
    // encoded bytes are neither scaled nor encoded again, on disk or in the cached picture.
    const auto bytes = jpeg(640, 360);
    PresetThumbnails::store(span(bytes), "router-10.0.0.9-3.jpg");
    EXPECT_EQ(FileUtil::readFile(file("router-10.0.0.9-3.jpg")), bytes);
    auto cached = PresetThumbnails::image("router-10.0.0.9-3.jpg");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->width(), 640u);
    PresetThumbnails::forget("router-10.0.0.9-3.jpg");
}

// A header claiming a huge picture is refused before anything of that size is allocated.
TEST_F(PresetThumbnailsTest, HugeClaimedSizeIsRefused)
{
    auto bytes = jpeg(16, 16);
    // FF C0 marks the baseline frame header. Two marker bytes, two of length and one of precision
    // put the height at offsets 5 and 6 and the width at 7 and 8. Setting all four to FF claims
    // 65535x65535, about 17 GB at four bytes a pixel.
    auto sof = bytes.find("\xFF\xC0", 0, 2);
    ASSERT_NE(sof, std::string::npos);
    for (std::size_t i = 5; i < 9; ++i) // height and width after length and precision
        bytes[sof + i] = '\xFF';
    PresetThumbnails::store(span(bytes), "huge.jpg");
    EXPECT_FALSE(std::filesystem::exists(file("huge.jpg")));

    // The same bytes planted as a file are not decoded either.
    std::filesystem::create_directories(PresetThumbnails::directory());
    ASSERT_TRUE(FileUtil::atomicWrite(file("huge.jpg"), bytes));
    EXPECT_FALSE(PresetThumbnails::image("huge.jpg"));
}

// Preset 64 is the first one past the range, and the second camera has a preset 0 of its own; both
// must survive, so the removal is bounded by number and tied to the camera's identifier.
TEST_F(PresetThumbnailsTest, ForgettingACameraRemovesPresetsZeroTo63)
{
    auto camera = UUID::random();
    auto other = UUID::random();
    auto frame = pattern(64, 36);
    for (int preset : {0, 17, 63, 64})
        PresetThumbnails::store(frame.get(), PresetThumbnails::presetKey(camera, preset));
    PresetThumbnails::store(frame.get(), PresetThumbnails::presetKey(other, 0));
    EXPECT_EQ(PresetThumbnails::presetKey(camera, 17), camera.string() + "-17.jpg");

    PresetThumbnails::forget(camera);
    for (int preset : {0, 17, 63}) {
        EXPECT_FALSE(std::filesystem::exists(file(PresetThumbnails::presetKey(camera, preset)))) << preset;
        EXPECT_FALSE(PresetThumbnails::image(PresetThumbnails::presetKey(camera, preset))) << preset;
    }
    EXPECT_TRUE(std::filesystem::exists(file(PresetThumbnails::presetKey(camera, 64))));
    EXPECT_TRUE(std::filesystem::exists(file(PresetThumbnails::presetKey(other, 0))));
    // Forgetting the whole camera does not reach these two keys, so they are dropped one by one.
    PresetThumbnails::forget(PresetThumbnails::presetKey(camera, 64));
    PresetThumbnails::forget(PresetThumbnails::presetKey(other, 0));
}

// Part of a router input's key is the router's address as typed: a key that is not a plain,
// visible file name never reaches outside the folder, nor a hidden file in it.
TEST_F(PresetThumbnailsTest, AKeyThatIsNotAPlainFileNameTouchesNothing)
{
    const auto folder = PresetThumbnails::directory();
    std::filesystem::create_directories(folder);
    // Sits directly above the thumbnail folder, exactly where the key "../canary.jpg" would lead.
    const auto canary = folder.parent_path() / "canary.jpg";
    const std::string picture = jpeg(320, 180);
    ASSERT_TRUE(FileUtil::atomicWrite(canary, "canary"));
    ASSERT_TRUE(FileUtil::atomicWrite(folder / ".hidden.jpg", "hidden"));

    // The explicit length of 7 keeps the null byte inside the last key; built from a plain
    // literal, the string would end after "a".
    for (const std::string& key : std::vector<std::string> {"../canary.jpg", "router-../../x-1.jpg", ".hidden.jpg", "..",
                                                            ".", "", std::string("a\0b.jpg", 7)}) {
        SCOPED_TRACE(key);
        // Both `store` overloads are tried, as each takes a key from its caller.
        PresetThumbnails::store(span(picture), key);
        PresetThumbnails::store(pattern(640, 360).get(), key);
        EXPECT_FALSE(PresetThumbnails::image(key));
        PresetThumbnails::forget(key);
    }
    // Checked once after the loop, the unchanged text rules out both an overwrite by `store` and a
    // deletion by `forget`.
    EXPECT_EQ(FileUtil::readFile(canary), "canary");
    EXPECT_EQ(FileUtil::readFile(folder / ".hidden.jpg"), "hidden");
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path().parent_path() / "x-1.jpg"));

    // A plain key still works.
    PresetThumbnails::store(span(picture), "router-10.0.0.5-3.jpg");
    EXPECT_TRUE(PresetThumbnails::image("router-10.0.0.5-3.jpg"));
}

TEST_F(PresetThumbnailsTest, CacheOutlivesTheFileUntilForgotten)
{
    const std::string key = "cached.jpg";
    const auto bytes = jpeg(320, 180);
    std::filesystem::create_directories(PresetThumbnails::directory());
    // The file is planted directly, not through `store`, so the first `image` call has to read it
    // from disk and fill the cache.
    ASSERT_TRUE(FileUtil::atomicWrite(file(key), bytes));
    auto first = PresetThumbnails::image(key);
    ASSERT_TRUE(first);
    std::filesystem::remove(file(key)); // another program deletes it
    // Comparing the pointers shows that the very same buffer comes back, not an equal picture
    // decoded again.
    EXPECT_EQ(PresetThumbnails::image(key).get(), first.get());
    PresetThumbnails::forget(key);
    EXPECT_FALSE(PresetThumbnails::image(key));
}

// Camera stills. Servers on the fixed ports listen on a fresh loopback address each run, as a port
// the last run closed stays taken on its address for a while.
std::string freshAddress()
{
    static std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> byte(1, 254);
    return "127.45." + std::to_string(byte(random)) + "." + std::to_string(byte(random));
}

// Declares any bytes to be image/jpeg, so a test can also send something else under that type.
std::string still(const std::string& bytes)
{
    return LoopbackHTTPServer::reply("200 OK", bytes, "Content-Type: image/jpeg\r\n");
}

Camera cameraAt(const std::string& host, std::optional<std::int64_t> port)
{
    Camera camera;
    camera.id = UUID::random();
    camera.host = host;
    camera.port = port;
    return camera;
}

// Turns the asynchronous capture into a plain call by running the event loop until the callback
// has answered, for up to 15 seconds. The outer optional says whether an answer came, the inner
// one whether it holds a picture. A timeout also returns nothing but records a failure, so a test
// that expects no picture cannot pass on silence.
std::optional<PresetThumbnails::Bytes> captured(const Camera& camera)
{
    QObject context;
    std::optional<std::optional<PresetThumbnails::Bytes>> answer;
    PresetThumbnails::capture(camera, &context, [&](std::optional<PresetThumbnails::Bytes> bytes) { answer = bytes; });
    EXPECT_TRUE(test::runEventsUntil([&] { return answer.has_value(); }, 15s)) << "no answer";
    return answer ? *answer : std::nullopt;
}

TEST(PresetThumbnailsCapture, SonyStillWinsOverTheCGIPicture)
{
    test::coreApplication();
    test::MemorySecretScope secrets;
    const auto sony = jpeg(64, 36);
    // Both targets would yield a valid picture, but of different sizes, so the bytes received tell
    // which one was used.
    test::FakeSonyCamera camera(test::FakeSonyCamera::Login {"admin", "secret"}, [&](const auto& request) {
        return request.target == "/oneshotimage1" ? still(sony) : still(jpeg(32, 18));
    });
    auto target = cameraAt("127.0.0.1", camera.port());
    // Stored under the camera's identifier before the capture starts, and equal to the login the
    // fake camera was given.
    CameraCredentials::store("admin", "secret", target.id);
    auto bytes = captured(target);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), sony);
    // A single entry shows that the capture stopped at the first picture and had no CGI request
    // accepted.
    EXPECT_EQ(camera.accepted(), std::vector<std::string> {"/oneshotimage1"});
}

TEST(PresetThumbnailsCapture, CGIPictureOnTheCamerasPort)
{
    test::coreApplication();
    test::MemorySecretScope secrets;
    const auto picture = jpeg(64, 36);
    // Anything but the CGI target gets a 404, including "/oneshotimage1", which forces the capture
    // on to its second choice.
    auto handler = [&](const LoopbackHTTPServer::Request& request) {
        if (request.target == "/cgi-bin/camera?resolution=640&quality=1")
            return still(picture);
        return LoopbackHTTPServer::reply("404 Not Found", "");
    };
    struct Case {
        int listen;
        std::optional<std::int64_t> port;
        bool portInAddress;
    };
    // A camera without a port is reached on 80. The Host header names the port only when it is not
    // HTTP's default, so 8080 appears there and 80 does not, even when set explicitly. Port 80 is
    // used twice, hence a fresh address for each case.
    for (const auto& c : {Case {8080, 8080, true}, Case {80, std::nullopt, false}, Case {80, 80, false}}) {
        const std::string address = freshAddress();
        LoopbackHTTPServer server(handler, address, c.listen);
        auto bytes = captured(cameraAt(address, c.port));
        ASSERT_TRUE(bytes) << address << ":" << c.listen;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), picture);
        auto requests = server.requests();
        // An assertion, not an expectation: the lines below index both requests.
        ASSERT_EQ(requests.size(), 2u) << address;
        EXPECT_EQ(requests[0].target, "/oneshotimage1");
        EXPECT_EQ(requests[1].target, "/cgi-bin/camera?resolution=640&quality=1");
        EXPECT_EQ(requests[1].header("Host"), c.portInAddress ? address + ":8080" : address);
    }
}

TEST(PresetThumbnailsCapture, AnswersThatAreNotAJPEGGiveNone)
{
    test::coreApplication();
    test::MemorySecretScope secrets;
    // Three ways to fail: the opening bytes of a JPEG with nothing after them, a PNG signature
    // sent as image/jpeg, and a valid JPEG under a 401 status, which shows that the status counts
    // as well as the bytes.
    for (const std::string& reply : {still("\xFF\xD8\xFF"), still("\x89PNG\r\n\x1A\nrest of a png"),
                                     LoopbackHTTPServer::reply("401 Unauthorized", jpeg(8, 8))}) {
        LoopbackHTTPServer server([&](const auto&) { return reply; });
        EXPECT_FALSE(captured(cameraAt("127.0.0.1", server.port()))) << reply.substr(0, 20);
        // Two requests mean that an unusable first answer did not end the attempt: the second
        // target was asked as well before giving up.
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

} // namespace
} // namespace palomir
