#pragma once

#include "Panels/PanelCameraCommand.h"
#include "Panels/PanelListenerStatus.h"
#include "Panels/Pelco/Pelco.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palomir {

// Lets Pelco D and Pelco P panels drive cameras: listens for TCP connections and UDP datagrams on
// one port, decodes their frames and hands on a camera selection and a command for each. An actor:
// its state lives on its own executor, and start, stop and currentStatus wait for it.
class PelcoPanelListener {
public:
    static constexpr std::uint16_t defaultPort = 6000;
    // Undecoded bytes kept per TCP connection; a stream of noise never grows beyond this.
    static constexpr std::size_t kMaxBufferedBytes = 512;

    struct Status : PanelListenerStatus {
        std::optional<int> selectedCamera;
        std::optional<std::string> variant;
        bool operator==(const Status&) const = default;
    };

    using Command = PanelCameraCommand::Case;
    using OnCommand = std::function<void(const Command&)>;
    using OnStatus = std::function<void(const Status&)>;

    PelcoPanelListener();
    ~PelcoPanelListener();
    PelcoPanelListener(const PelcoPanelListener&) = delete;
    PelcoPanelListener& operator=(const PelcoPanelListener&) = delete;

    // Stops, then listens on `port` for both TCP and UDP. Never throws: failures land in the
    // status. Both callbacks run on the listener's executor and must not block.
    void start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus);
    // Closes both sockets, forgets every connection's bytes and publishes a status not listening on
    // port 0, its counters and last command kept.
    void stop();
    Status currentStatus();

    // A connection's intake: appends `bytes` to its buffer, keeps the newest kMaxBufferedBytes,
    // and takes every complete frame out of it.
    static std::vector<Pelco::Decoded> ingest(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
