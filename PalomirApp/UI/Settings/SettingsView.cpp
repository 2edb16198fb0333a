#include "UI/Settings/SettingsView.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Engines/Capture/NDISources.h"
#include "Camera/NetworkAddressTools.h"
#include "UI/Settings/AtemPanelCard.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/ChannelCountCard.h"
#include "UI/Settings/ControllerFeelCard.h"
#include "UI/Settings/PanelCard.h"
#include "UI/Settings/RouterCard.h"
#include "UI/Settings/StreamDeckCard.h"
#include "UI/Settings/SwitcherShortcutsCard.h"
#include "UI/Shared/DiscoverySheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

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
    , rightColumn_(new QWidget)
{
    auto* cards = new QVBoxLayout(rightColumn_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kCardSpacing);
    cards->addWidget(channelCard_);
    cards->addWidget(new ControllerFeelCard(state));
    cards->addWidget(new SwitcherShortcutsCard(state));
    cards->addWidget(new PanelCard(state, localAddress()));
    cards->addWidget(new AtemPanelCard(state, localAddress()));
    cards->addWidget(new StreamDeckCard(state, state.environment().ports.streamDeckPort));
    cards->addWidget(new RouterCard(state));

    // Both columns ignore their own preferred widths, so the row shares its width equally.
    for (QWidget* column : {static_cast<QWidget*>(cameraCard_), rightColumn_})
        column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kColumnSpacing);
    row->addWidget(cameraCard_, 1, Qt::AlignTop);
    row->addWidget(rightColumn_, 1, Qt::AlignTop);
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
