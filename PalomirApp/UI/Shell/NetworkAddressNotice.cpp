/*
 * Ties the notice's text to the address change held in the settings facet: refresh() reads it at
 * construction and on each settings change, and the dismiss button just clears it there.
 */
#include "UI/Shell/NetworkAddressNotice.h"

#include "Core/AppState.h"
#include "UI/Shared/SymbolButton.h"

namespace palomir {

NetworkAddressNotice::NetworkAddressNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Dismiss the network address notice"), parent), state_(state)
{
    connect(&dismissButton(), &QAbstractButton::clicked, this,
            [this] { state_.settings().networkAddressChange.set(std::nullopt); });
    connect(&state_.settings(), &StateFacet::changed, this, &NetworkAddressNotice::refresh);
    refresh();
}

QString NetworkAddressNotice::message(const SettingsFacet::NetworkAddressChange& change)
{
    return QStringLiteral("This computer's network address changed from ") + QString::fromStdString(change.from) +
           QStringLiteral(" to ") + QString::fromStdString(change.to) +
           QStringLiteral(". Any hardware panel pointed at the old address needs re-pointing or re-scanning.");
}

void NetworkAddressNotice::refresh()
{
    const auto& change = state_.settings().networkAddressChange.get();
    // An empty optional stands for no change held. Dismissing arrives here as well, through the
    // settings change, so the button needs no hiding code.
    showText(change ? std::optional(message(*change)) : std::nullopt);
}

} // namespace palomir
