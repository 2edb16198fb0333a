#pragma once

#include "Support/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir {

// One RTMP destination the programme can be streamed to. Its stream key is a secret and is kept
// apart, in the vault under the identifier's text (StreamKeys); `url` never holds it.
struct StreamDestination {
    // A service the destination sheet offers, with its published ingest address ("Custom": empty).
    struct Preset {
        std::string name;
        std::string url;

        // The sheet's picker, in its order.
        static const std::vector<Preset>& all();

        friend bool operator==(const Preset&, const Preset&) = default;
    };

    // Every field is given: a new destination takes a fresh identifier and starts enabled where
    // it is made, not here.
    StreamDestination(UUID id, std::string name, std::string url, bool isEnabled)
        : id(id), name(std::move(name)), url(std::move(url)), isEnabled(isEnabled) {}

    UUID id;
    std::string name;
    // rtmp:// or rtmps:// server address, without the stream key.
    std::string url;
    // Streamed to on go-live.
    bool isEnabled;

    // The address a stream connects to: the stored address as it stands.
    const std::string& connectURL() const { return url; }

    // {"id", "isEnabled", "name", "url"}; the id in its upper-case text form.
    nlohmann::json toJSON() const;
    // None unless all four keys are present with the right types (the id as UUID text); other
    // keys are ignored. Never throws.
    static std::optional<StreamDestination> fromJSON(const nlohmann::json& object);

    friend bool operator==(const StreamDestination&, const StreamDestination&) = default;
};

} // namespace palomir
