#include "UI/Shell/UncleanEndNotice.h"

#include "Core/AppState.h"
#include "UI/Shared/SymbolButton.h"

#include <QLabel>

namespace palomir {

UncleanEndNotice::UncleanEndNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Dismiss the unclean shut-down notice"), parent), state_(state)
{
    connect(&dismissButton(), &QAbstractButton::clicked, this,
            [this] { state_.settings().lastRunEndedUncleanly.set(false); });
    connect(&state_.settings(), &StateFacet::changed, this, &UncleanEndNotice::refresh);
    refresh();
}

void UncleanEndNotice::refresh()
{
    showText(state_.settings().lastRunEndedUncleanly.get() ? std::optional(QString::fromUtf8(kMessage)) : std::nullopt);
}

} // namespace palomir
