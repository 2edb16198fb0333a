#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir {

// A process-wide HTTP client on libcurl: one worker thread drives every transfer, connections to a
// host are kept open and reused, and a per-host connection limit makes further requests wait
// inside the client. Nothing is persisted (no cookies, cache or credentials), no redirect is
// followed, no proxy is used (cameras live on the local network) and verbose output is never on.
class HTTPClient {
public:
    using Milliseconds = std::chrono::milliseconds;

    struct Config {
        std::string name;
        Milliseconds requestTimeout;  // connecting, and the longest silence between received bytes
        Milliseconds resourceTimeout; // the whole exchange
        std::vector<std::string> headers; // added to every request, "Name: value"
        long maxConnectionsPerHost;
        std::size_t maxBodyBytes;
    };

    struct Request {
        std::string url;
        std::string method = "GET";
        std::vector<std::string> headers; // "Name: value"
        std::string body;
        std::optional<Milliseconds> requestTimeout; // in place of the client's
    };

    struct Response {
        // True when an HTTP reply arrived, whatever its status; false on a transport error.
        bool replied = false;
        long status = -1;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers; // of the final reply, in order
        bool timedOut = false;
        std::string error; // the failure's sentence when !replied

        std::optional<std::string> header(std::string_view name) const; // case-insensitive
    };

    explicit HTTPClient(Config config);
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // Camera control: 1 s per request, 2 s per exchange, 3 connections per host,
    // "Accept-Encoding: identity" and "Connection: keep-alive" on every request.
    static HTTPClient& palomirControl();
    // Camera stills: 3 s per request, 4 s per exchange, 2 connections per host.
    static HTTPClient& palomirPicture();

    const Config& config() const { return config_; }

    std::future<Response> start(Request request);
    // Blocks until the reply or the failure.
    Response perform(Request request) { return start(std::move(request)).get(); }

    // "scheme://host[:port]/path?query" checked by curl's URL parser; none when the host is not a
    // usable camera address (CameraAddress) or the parts do not form a URL (a port outside 1…65535).
    // The port is written only when given. Query values are encoded with encodeQueryValue.
    static std::optional<std::string> buildURL(const std::string& scheme, const std::string& host,
                                               std::optional<int> port, const std::string& path,
                                               const std::vector<std::pair<std::string, std::string>>& query = {});

    // "http://host:port" for a camera's HTTP address, or none when the host is not a usable camera
    // address (CameraAddress) or the port lies outside 1…65535; a stored port is refused, never
    // narrowed.
    static std::optional<std::string> cameraOrigin(const std::string& host, std::int64_t port);

    // The URL as curl's parser normalises it, or none when the text is not a valid http(s) URL.
    static std::optional<std::string> parseURL(const std::string& text);

    // Percent-encodes a query value: letters, digits and -._~:@/?!$'()*,; travel as they are.
    static std::string encodeQueryValue(std::string_view value);

private:
    class Engine;
    Config config_;
    std::unique_ptr<Engine> engine_;
};

} // namespace palomir
