#include "UI/Shell/ShutDownNotice.h"

#include "Core/AppState.h"
#include "UI/Shared/SymbolButton.h"

#include <QLabel>

namespace palomir {

ShutDownNotice::ShutDownNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Finishing recordings"), parent), state_(state)
{
    dismissButton().hide();
    connect(&state_.settings(), &StateFacet::changed, this, &ShutDownNotice::refresh);
    refresh();
}

void ShutDownNotice::refresh()
{
    showText(state_.settings().shuttingDown.get() ? std::optional(QString::fromUtf8(kMessage)) : std::nullopt);
}

} // namespace palomir
