/*
 * Each request runs through answer() on a server thread, which either serves the current snapshot
 * or logs the decoded command, waits out the test's delay and replies. The test reads that log
 * back raw or as per-axis words, from which the last word and any movement are worked out afresh
 * at each call. mutex_ guards the log, the snapshot and its request count, while the delay is
 * fixed at construction and called without the lock.
 */
#include "TestSupport/FakeAWCamera.h"

#include "Panels/AW/AWPanelMessage.h"

#include <algorithm>
#include <map>
#include <thread>

namespace palomir::test {

FakeAWCamera::FakeAWCamera(Delay delay, std::string host, int port)
    : delay_(std::move(delay))
    , host_(std::move(host))
    , server_(std::make_unique<LoopbackHTTPServer>([this](const auto& request) { return answer(request); }, host_, port))
{
}

FakeAWCamera::~FakeAWCamera()
{
    // Ends the server while the log, snapshot and mutex that answer() uses still exist.
    server_.reset();
}

Camera FakeAWCamera::record(const std::string& name) const
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = host_;
    camera.protocolKind = CameraProtocol::panasonicAW;
    camera.port = port();
    return camera;
}

std::vector<std::string> FakeAWCamera::commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<FakeAWCamera::AxisWord> FakeAWCamera::axisWords() const
{
    static const std::map<char, PTZAxis> axes {
        {'P', PTZAxis::pan}, {'T', PTZAxis::tilt}, {'Z', PTZAxis::zoom}, {'F', PTZAxis::focus}};
    std::vector<AxisWord> words;
    for (const auto& command : commands()) {
        // "#PTS7550" gives two words: 75 makes the pan word the whole command, and 50 makes the
        // tilt word "stop".
        if (command.size() == 8 && command.starts_with("#PTS")) {
            words.push_back(AxisWord::of(PTZAxis::pan, command.substr(4, 2) == "50", command));
            words.push_back(AxisWord::of(PTZAxis::tilt, command.substr(6, 2) == "50", command));
        } else if (command.size() == 4 && command[0] == '#') {
            // "#Z50" stops zoom and "#Z70" moves it; "#M03" has the same length but no axis
            // letter, so it adds nothing.
            if (auto axis = axes.find(command[1]); axis != axes.end())
                words.push_back(AxisWord::of(axis->second, command.substr(2) == "50", command));
        }
    }
    return words;
}

std::string FakeAWCamera::AxisWord::last(const std::vector<AxisWord>& words, PTZAxis axis)
{
    auto found = std::find_if(words.rbegin(), words.rend(), [&](const AxisWord& word) { return word.axis == axis; });
    return found == words.rend() ? "" : found->word;
}

bool FakeAWCamera::AxisWord::moves(const std::vector<AxisWord>& words, PTZAxis axis)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const AxisWord& word) { return word.axis == axis && word.word != "stop"; });
}

std::string FakeAWCamera::lastWord(PTZAxis axis) const
{
    return AxisWord::last(axisWords(), axis);
}

bool FakeAWCamera::moved(PTZAxis axis) const
{
    return AxisWord::moves(axisWords(), axis);
}

void FakeAWCamera::serveSnapshot(std::string jpeg)
{
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(jpeg);
}

void FakeAWCamera::refuseSnapshot()
{
    std::lock_guard lock(mutex_);
    snapshot_.reset();
}

std::size_t FakeAWCamera::snapshotRequests() const
{
    std::lock_guard lock(mutex_);
    return snapshotRequests_;
}

std::string FakeAWCamera::answer(const LoopbackHTTPServer::Request& request)
{
    // Without a '?' find gives npos, and the whole target is the path.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/cgi-bin/camera") {
        std::lock_guard lock(mutex_);
        ++snapshotRequests_;
        if (!snapshot_)
            return LoopbackHTTPServer::reply("404 Not Found", "");
        return LoopbackHTTPServer::reply("200 OK", *snapshot_, "Content-Type: image/jpeg\r\n");
    }
    auto command = AWPanelMessage::queryValue("cmd", request.target);
    if (!command || (path != "/cgi-bin/aw_ptz" && path != "/cgi-bin/aw_cam"))
        return LoopbackHTTPServer::reply("404 Not Found", "");
    {
        // Logged before the delay, so a test can see a command that is still unanswered; the lock
        // ends with this block, so the sleep holds up neither readers nor other requests.
        std::lock_guard lock(mutex_);
        commands_.push_back(*command);
    }
    std::this_thread::sleep_for(delay_(*command));
    return LoopbackHTTPServer::ok(request);
}

} // namespace palomir::test
