#pragma once

#include "Core/ContentTabs.h"
#include "Core/Published.h"
#include "Core/SettingsReader.h"

#include <optional>
#include <string>

namespace palomir {

// The page shown, the main window's notices, and the reading of the persisted settings.
class SettingsFacet : public StateFacet {
    Q_OBJECT

public:
    using Tab = ContentTabs::Tab;

    // A changed IPv4 address of this computer: the old and the new dotted address.
    struct NetworkAddressChange {
        std::string from;
        std::string to;
        bool operator==(const NetworkAddressChange&) const = default;
    };

    // `store` must outlive the facet.
    explicit SettingsFacet(SettingsStore& store, QObject* parent = nullptr) : StateFacet(parent), reader(store) {}

    Published<Tab> tab {*this, Tab::home};
    // Shown while set; the operator dismisses it.
    Published<std::optional<NetworkAddressChange>> networkAddressChange {*this, std::nullopt};
    // The sentence of the error the standard alert shows, while it is open.
    Published<std::optional<std::string>> errorAlert {*this, std::nullopt};

    SettingsReader reader;
};

} // namespace palomir
