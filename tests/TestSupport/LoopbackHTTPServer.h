#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A small HTTP/1.1 server on loopback (127.0.0.1 unless told) for tests: records every request's head and answers each
// with what the handler returns (a whole raw reply, or an empty text to stay silent until the
// client gives up). Keep-alive is honoured so connection reuse can be observed.
class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query as sent
        std::vector<std::string> headerLines;
        std::string body;
        int connection; // which accepted connection carried it, counted from 1
        // While the handler runs: whether the client still holds the connection open, waiting for
        // the answer (false once it gave up and closed). Not kept in requests().
        std::function<bool()> clientWaits;

        // The value of the first header of that name (case-insensitive), blanks after the colon
        // skipped; none when absent.
        std::optional<std::string> header(const std::string& name) const;
    };
    using Handler = std::function<std::string(const Request&)>;

    explicit LoopbackHTTPServer(Handler handler = ok);
    // Listens on another loopback address (127.0.0.2, 127.0.0.3 …) or a chosen port; throws
    // std::runtime_error when that address and port cannot be bound.
    LoopbackHTTPServer(Handler handler, const std::string& host, int port = 0);
    ~LoopbackHTTPServer();

    int port() const { return port_; }
    std::vector<Request> requests() const;
    int connections() const { return connections_; }

    // A complete reply with the given status line tail and body.
    static std::string reply(const std::string& status, const std::string& body,
                             const std::string& extraHeaders = "");
    static std::string ok(const Request&) { return reply("200 OK", "ok"); }

private:
    void acceptLoop();
    void serve(int fd, int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ {false};
    std::atomic<int> connections_ {0};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace palomir::test
