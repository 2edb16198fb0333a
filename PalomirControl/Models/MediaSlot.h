#pragma once

#include "Support/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// One numbered switcher slot: a picture or movie the operator chose, a display name and how it is
// used on air. `index` is the key everything else names the slot by (programme source, overlay
// layer, stored file "slot-<index>.<ext>").
struct MediaSlot {
    enum class Role { fullScreen, overlay, video };
    static constexpr std::array<Role, 3> kAllRoles{Role::fullScreen, Role::overlay, Role::video};

    // The stored value ("fullScreen", "overlay", "video").
    static std::string_view roleValue(Role role);
    static std::optional<Role> roleFromValue(std::string_view value);
    // The label shown to the operator.
    static std::string_view roleLabel(Role role);
    // True for a movie played by the clip player.
    static bool wantsMovie(Role role) { return role == Role::video; }

    // A blank name becomes "Slide " followed by the index.
    MediaSlot(std::int64_t index, UUID id, std::string name, std::optional<std::string> fileName,
              Role role, std::optional<std::int64_t> panelKey);

    UUID id;
    std::int64_t index = 0;
    std::string name;
    std::optional<std::string> fileName;
    Role role = Role::fullScreen;
    std::optional<std::int64_t> panelKey;

    bool isEmpty() const { return !fileName.has_value(); }

    // "fileName" and "panelKey" appear only when set.
    nlohmann::json toJSON() const;
    // None when a required key is missing, a value has the wrong type, the id is not a UUID or the
    // role is not one of the three. Never throws.
    static std::optional<MediaSlot> fromJSON(const nlohmann::json& value);

    bool operator==(const MediaSlot&) const = default;

private:
    MediaSlot() = default;
};

} // namespace palomir
