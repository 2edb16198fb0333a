#pragma once

#include "TestSupport/LoopbackHTTPServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// A Sony CGI camera on loopback: every request is recorded, and with a login the camera demands
// HTTP authentication as such cameras do (RFC 2617 Digest with qop "auth" and an opaque value, or
// Basic), checking each answer itself. A request it accepts is answered by the script.
class FakeSonyCamera {
public:
    using Request = LoopbackHTTPServer::Request;
    using Script = std::function<std::string(const Request&)>; // a whole raw reply

    struct Login {
        std::string user;
        std::string password;
        bool basic = false; // challenge with Basic instead of Digest
    };

    explicit FakeSonyCamera(std::optional<Login> login = std::nullopt, Script script = ok);
    ~FakeSonyCamera();

    int port() const { return server_->port(); }
    // Every request that arrived, challenged ones included.
    std::vector<Request> requests() const { return server_->requests(); }
    // The targets ("/command/ptzf.cgi?…") of the requests the camera accepted, in order.
    std::vector<std::string> accepted() const;

    void setScript(Script script);
    // From now on the old nonce is refused as stale and a new one is offered.
    void renewNonce();

    // 200 with an empty body.
    static std::string ok(const Request&);

private:
    std::string handle(const Request& request);
    bool authorised(const Request& request, bool& stale);
    std::string challenge(bool stale) const;

    std::optional<Login> login_;
    mutable std::mutex mutex_;
    Script script_;
    std::string nonce_;
    int nonces_ = 0;
    std::vector<std::string> accepted_;
    std::unique_ptr<LoopbackHTTPServer> server_; // last: its threads call handle()
};

} // namespace palomir::test
