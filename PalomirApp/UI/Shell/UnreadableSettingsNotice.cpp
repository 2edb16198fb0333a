#include "UI/Shell/UnreadableSettingsNotice.h"

#include "Core/AppState.h"
#include "UI/Shared/SymbolButton.h"

#include <QLabel>

namespace palomir {

UnreadableSettingsNotice::UnreadableSettingsNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Dismiss the settings notice"), parent), state_(state)
{
    caption().setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(&dismissButton(), &QAbstractButton::clicked, this,
            [this] { state_.settings().unreadableSettingsCopy.set(std::nullopt); });
    connect(&state_.settings(), &StateFacet::changed, this, &UnreadableSettingsNotice::refresh);
    refresh();
}

QString UnreadableSettingsNotice::message(const std::filesystem::path& copy)
{
    return QStringLiteral("Palomir could not read its settings file, so every setting is back to its default. "
                          "The damaged file is kept as ")
        + QString::fromStdString(copy.string()) + QStringLiteral(".");
}

void UnreadableSettingsNotice::refresh()
{
    const auto& copy = state_.settings().unreadableSettingsCopy.get();
    showText(copy ? std::optional(message(*copy)) : std::nullopt);
}

} // namespace palomir
