#pragma once

#include "TestSupport/CameraFarm.h"
#include "TestSupport/ConcurrencyGauge.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/MDNSLoopback.h"
#include "TestSupport/RefusingPort.h"

#include <string>
#include <vector>

namespace palomir::test {

// What the probes ask a camera for.
inline const std::string kAWIdentity = "/cgi-bin/aw_cam?cmd=QID&res=1";
inline const std::string kAWSnapshot = "/cgi-bin/camera?resolution=640&quality=1";
inline const std::string kSonyInquiry = "/command/inquiry.cgi?inq=system";
inline const std::string kSonyPage = "/index.html?lang=en";

// The address part of the request's Host header.
std::string hostOf(const LoopbackHTTPServer::Request& request);
bool hasHeader(const LoopbackHTTPServer::Request& request, const std::string& line);

// A reply body that opens like a JPEG picture.
std::string jpegBody();
std::vector<std::string> addressRange(const std::string& prefix, int first, int last);
std::string reply(const std::string& status, const std::string& body = "");

} // namespace palomir::test
