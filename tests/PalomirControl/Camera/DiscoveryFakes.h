#pragma once

#include "Support/UniqueFd.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/MDNSLoopback.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace palomir::test {

// What the probes ask a camera for.
inline const std::string kAWIdentity = "/cgi-bin/aw_cam?cmd=QID&res=1";
inline const std::string kAWSnapshot = "/cgi-bin/camera?resolution=640&quality=1";
inline const std::string kSonyInquiry = "/command/inquiry.cgi?inq=system";
inline const std::string kSonyPage = "/index.html?lang=en";

// A TCP port on which nothing listens at any loopback address: connections to it are refused at
// once. The port stays reserved (bound, never listening) for the holder's life.
class RefusingPort {
public:
    RefusingPort();
    int port() const { return port_; }

private:
    UniqueFd fd_;
    int port_ = 0;
};

// Fake cameras on several loopback addresses, all on one port, as a sweep would meet them.
class CameraFarm {
public:
    CameraFarm(const std::vector<std::string>& addresses, const LoopbackHTTPServer::Handler& handler);
    // On prefix.first … prefix.last.
    CameraFarm(const std::string& prefix, int first, int last, const LoopbackHTTPServer::Handler& handler);
    int port() const { return port_; }

private:
    std::vector<std::unique_ptr<LoopbackHTTPServer>> servers_;
    int port_ = 0;
};

// The most requests a fake was serving at the same moment.
class ConcurrencyGauge {
public:
    void enter();
    void leave();
    int highest() const;

private:
    mutable std::mutex lock_;
    int current_ = 0;
    int highest_ = 0;
};

// The address part of the request's Host header.
std::string hostOf(const LoopbackHTTPServer::Request& request);
bool hasHeader(const LoopbackHTTPServer::Request& request, const std::string& line);

// A reply body that opens like a JPEG picture.
std::string jpegBody();
std::vector<std::string> addressRange(const std::string& prefix, int first, int last);
std::string reply(const std::string& status, const std::string& body = "");

} // namespace palomir::test
