#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace palomir {

// Makes this computer known to AW panels: while panel control is on, broadcasts a small JSON
// setup request carrying its hardware address every few seconds. Thread-safe.
class PanelAnnouncer {
public:
    static constexpr std::uint16_t port = 10671;

    // The destination is fixed in the application; tests point it at loopback.
    explicit PanelAnnouncer(std::string destinationHost = "255.255.255.255", std::uint16_t destinationPort = port);
    ~PanelAnnouncer();
    PanelAnnouncer(const PanelAnnouncer&) = delete;
    PanelAnnouncer& operator=(const PanelAnnouncer&) = delete;

    // Stops any running announcement, opens a broadcast socket and announces at once, then the
    // interval after each announcement. A socket that cannot be opened leaves it silent.
    void start(std::string mac, std::chrono::milliseconds interval);
    void stop();
    // One announcement; nothing while no socket is open.
    void announce(const std::string& mac);

    // The datagram: compact JSON with its members in the order panels expect.
    static std::string setupRequest(const std::string& mac, std::chrono::system_clock::time_point now);
    // The hardware address of the interface that carries the IPv4 address, or none.
    static std::optional<std::string> hardwareAddress(const std::string& ipv4);

private:
    struct Loop {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
    };

    void stopLocked();
    void run(const std::shared_ptr<Loop>& loop, const std::string& mac, std::chrono::milliseconds interval);

    const std::string destinationHost_;
    const std::uint16_t destinationPort_;
    std::mutex lifecycle_; // serialises start and stop
    std::mutex socket_;    // guards handle_: a send never races the close
    int handle_ = -1;
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

} // namespace palomir
