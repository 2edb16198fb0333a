#pragma once

#include <optional>
#include <string>

namespace palomir {

// Asks an AW panel over HTTP which camera number it has selected, so the camera selection can
// follow the panel. Stateless; every failure gives none.
class PanelProbe {
public:
    struct Identity {
        int selectedCamera = 0;
        std::string address;
        bool operator==(const Identity&) const = default;
    };

    // Replies beyond this are not a panel's answer.
    static constexpr std::size_t kMaxReplyBytes = 4096;

    // Blocks for at most about `timeout` seconds; call it away from the main thread.
    static std::optional<int> selectedCamera(const std::string& host, double timeout);
    static std::optional<Identity> identify(const std::string& host, double timeout);

    // The camera number in a panel's "XQC…" reply body, or none.
    static std::optional<int> parseSelectedCamera(std::string_view body);
};

} // namespace palomir
