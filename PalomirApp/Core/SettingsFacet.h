#pragma once

#include "Core/ContentTabs.h"
#include "Core/Published.h"
#include "Core/SettingsReader.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // Where a settings file that could not be read was kept aside at this launch; shown until the
    // operator dismisses it.
    Published<std::optional<std::filesystem::path>> unreadableSettingsCopy {*this, std::nullopt};
    // The sentence saying that the camera list could not be read at this launch and where it was
    // kept; shown with the settings notice until the operator dismisses it.
    Published<std::optional<std::string>> unreadableCameraList {*this, std::nullopt};
    // The run before this one did not end cleanly (a crash, a forced quit, a quit the watchdog
    // ended); shown until the operator dismisses it.
    Published<bool> lastRunEndedUncleanly {*this, false};
    // Set while the orderly shut-down finishes the recordings and stops the services.
    Published<bool> shuttingDown {*this, false};
    // The sentences the standard error alert has to show, oldest first: the first is on screen,
    // the rest wait their turn. Add with raiseErrorAlert.
    Published<std::vector<std::string>> errorAlerts {*this, {}};

    // A full disk fails several saves at once; each is said, none twice while it waits.
    static constexpr std::size_t kMaximumErrorAlerts = 8;

    // Queues a sentence for the error alert, unless the same one waits already or the queue is
    // full (then it is dropped: the operator already has as many as can be read in one go).
    void raiseErrorAlert(std::string sentence);
    // The operator dismissed the first sentence.
    void dismissErrorAlert();

    SettingsReader reader;
};

} // namespace palomir
