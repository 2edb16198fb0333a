/*
 * Builds the settings card for answering an ATEM panel and ties its controls to the panel glue.
 * Edits go to the glue, which has separate calls for storing a setting and for applying the stored
 * settings. The surfaces facet reports changes back, and refresh then redraws the switch, port and
 * status row from the state, so the card holds no settings of its own.
 */
#include "UI/Settings/AtemPanelCard.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Switch.h"
#include "UI/Settings/PortField.h"
#include "UI/Settings/ServiceRows.h"
#include "UI/Settings/ServiceSummaries.h"
#include "UI/Settings/SettingsStatusRow.h"

#include <QHBoxLayout>
#include <QLabel>

namespace palomir {

AtemPanelCard::AtemPanelCard(AppState& state, const std::optional<std::string>& localAddress, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , toggle_(new Switch)
    , port_(new PortField(QStringLiteral("9910")))
    , apply_(ghostButton(QStringLiteral("Apply")))
    , status_(new SettingsStatusRow)
{
    addRow(title(QStringLiteral("ATEM panel")));
    addRow(explanation(QStringLiteral(
               "Connect an ATEM 1 M/E or 2 M/E Broadcast Panel straight to this computer — no ATEM switcher "
               "needed. Palomir answers as the switcher and the panel drives Palomir's own vision mixer.")),
           kDescriptionTop);
    addRow(ServiceRows::switchRow(QStringLiteral("Answer an ATEM panel"), toggle_), kSwitchTop);
    addRow(ServiceRows::portRow(port_, apply_), kPortTop);
    // Without a local address the row is left out and instruction_ stays null. The text is written
    // once here and refresh does not update it, so the card keeps showing the address it was
    // constructed with.
    if (localAddress) {
        instruction_ = ServiceRows::selectableText(
            QStringLiteral("In the panel's network settings, set the switcher address to ")
                + QString::fromStdString(*localAddress),
            Palette::muted());
        addRow(instruction_, kTextTop);
    }
    addRow(explanation(QStringLiteral(
               "Panel buttons select your switcher sources in bus order; the last button is Black. CUT, AUTO, the "
               "T-bar, FTB and DSK 1 (the lower third) all work. Wipes and DVE transitions run as Palomir's "
               "dissolve.")),
           kTextTop);
    addRow(sectionDivider());
    addRow(status_);

    // The lambdas capture this reference by reference, which binds them to the glue object itself
    // and not to the local name, so they stay valid after the constructor returns.
    AtemPanelGlue& glue = state_.atemPanelGlue();
    connect(toggle_, &Switch::toggled, this, [&glue](bool on) {
        // The new state has to be stored before applying, or the settings would be applied with
        // the old one.
        glue.setAtemPanelEnabled(on);
        glue.applyAtemPanelSettings();
    });
    // Commit only stores the port; submit and the button are what apply it.
    port_->onCommit = [&glue](std::uint16_t port) { glue.setAtemPanelPort(port); };
    port_->onSubmit = [&glue] { glue.applyAtemPanelSettings(); };
    connect(apply_, &QAbstractButton::clicked, this, [&glue] { glue.applyAtemPanelSettings(); });
    connect(&state_.surfaces(), &StateFacet::changed, this, &AtemPanelCard::refresh);
    refresh();
}

void AtemPanelCard::refresh()
{
    const auto& surfaces = state_.surfaces();
    toggle_->setOn(surfaces.atemPanelEnabled.get());
    port_->showPort(surfaces.atemPanelPort.get());
    const auto& status = surfaces.atemPanelStatus.get();
    // The error is passed as an optional of its own, so the row can tell "no error" from an error
    // with text.
    status_->setStatus(status.listening, QString::fromStdString(ServiceSummaries::atemPanel(status)),
                       status.error ? std::optional(QString::fromStdString(*status.error)) : std::nullopt);
}

} // namespace palomir
