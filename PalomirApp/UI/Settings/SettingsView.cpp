#include "UI/Settings/SettingsView.h"

#include "Camera/NetworkAddressTools.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Engines/Capture/NDISources.h"
#include "UI/Settings/AtemPanelCard.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/ChannelCountCard.h"
#include "UI/Settings/ControllerFeelCard.h"
#include "UI/Settings/PanelCard.h"
#include "UI/Settings/RouterCard.h"
#include "UI/Settings/StreamDeckCard.h"
#include "UI/Settings/SwitcherShortcutsCard.h"
#include "UI/Shared/CardColumns.h"
#include "UI/Shared/DiscoverySheet.h"

namespace palomir {

namespace {

SettingsView::AddressSource& addressSource()
{
    static SettingsView::AddressSource source = &NetworkAddressTools::localIPv4Address;
    return source;
}

} // namespace

const std::optional<std::string>& SettingsView::localAddress()
{
    static const std::optional<std::string> address = addressSource()();
    return address;
}

void SettingsView::setLocalAddressSource(AddressSource source)
{
    addressSource() = std::move(source);
}

SettingsView::SettingsView(AppState& state, QWidget* parent)
    : Page(parent)
    , state_(state)
    , cameraCard_(new CameraCard(state, [this] { openDiscovery(); }))
    , channelCard_(new ChannelCountCard(state))
{
    // Two columns at any width; the camera card heads the left one and the settings cards follow
    // it into whichever column is shorter, so neither half of a wide page lies empty.
    auto* cards = new CardColumns(kMinColumnWidth, 2, 2, kCardSpacing, this);
    cards->addWidget(cameraCard_);
    cards->addWidget(channelCard_);
    cards->addWidget(new ControllerFeelCard(state));
    cards->addWidget(new SwitcherShortcutsCard(state));
    cards->addWidget(new PanelCard(state, localAddress()));
    cards->addWidget(new AtemPanelCard(state, localAddress()));
    cards->addWidget(new StreamDeckCard(state, state.environment().ports.streamDeckPort));
    cards->addWidget(new RouterCard(state));
    // The cards ignore their own preferred widths: each takes its column's.
    for (QWidget* card : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
}

void SettingsView::appear()
{
    NDISources& ndi = state_.environment().ndiSources;
    ndi.pickerActive = true;
    ndi.start();
    state_.cameraListUpkeep().repairBrokenNDIControlAddresses();
}

void SettingsView::leave()
{
    NDISources& ndi = state_.environment().ndiSources;
    ndi.pickerActive = false;
    ndi.pauseForLive();
}

DiscoverySheet* SettingsView::discoverySheet() const
{
    return sheet_;
}

void SettingsView::openDiscovery()
{
    if (sheet_)
        return;
    showingDiscovery_ = true;
    sheet_ = DiscoverySheet::present(state_, window());
    // However it closes, the flag follows, so a later visit does not bring it back.
    connect(sheet_, &QDialog::finished, this, [this] { showingDiscovery_ = false; });
}

} // namespace palomir
