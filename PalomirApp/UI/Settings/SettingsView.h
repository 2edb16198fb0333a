#pragma once

#include "UI/Shared/Page.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

namespace palomir {

class AppState;
class CameraCard;
class ChannelCountCard;
class DiscoverySheet;

// The Settings tab: two equal columns 18 apart that never wrap, the camera card at the top of the
// left one and the settings cards, in their order, each at the foot of the shorter column. While the page is on screen
// NDI source discovery runs for the camera editors' pickers, and each showing repairs the cameras
// whose control host is still missing or a placeholder. "Discover" starts a discovery run (none while
// one is going) and presents the discovery sheet over the window. Main thread only.
class SettingsView : public Page {
    Q_OBJECT
public:
    static constexpr int kCardSpacing = 18;
    static constexpr int kMinColumnWidth = 300;

    // `state` must outlive the page.
    explicit SettingsView(AppState& state, QWidget* parent = nullptr);

    void appear() override;
    void leave() override;

    // This computer's IPv4 address (the first up, non-loopback interface's), found on first use and
    // kept for the life of the process; none when there was no such interface then.
    static const std::optional<std::string>& localAddress();
    // Where localAddress() looks, for tests: set before its first use.
    using AddressSource = std::function<std::optional<std::string>()>;
    static void setLocalAddressSource(AddressSource source);

    bool showingDiscovery() const { return showingDiscovery_; }
    // While it is open.
    DiscoverySheet* discoverySheet() const;
    CameraCard* cameraCard() const { return cameraCard_; }
    ChannelCountCard* channelCard() const { return channelCard_; }

private:
    void openDiscovery();

    AppState& state_;
    bool showingDiscovery_ = false;
    CameraCard* cameraCard_;
    ChannelCountCard* channelCard_;
    QPointer<DiscoverySheet> sheet_;
};

} // namespace palomir
