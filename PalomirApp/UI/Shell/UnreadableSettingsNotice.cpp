#include "UI/Shell/UnreadableSettingsNotice.h"

#include "Core/AppState.h"
#include "UI/Shared/SymbolButton.h"

#include <QLabel>
#include <QStringList>

namespace palomir {

UnreadableSettingsNotice::UnreadableSettingsNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Dismiss the settings notice"), parent), state_(state)
{
    caption().setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(&dismissButton(), &QAbstractButton::clicked, this, [this] {
        state_.settings().unreadableSettingsCopy.set(std::nullopt);
        state_.settings().unreadableCameraList.set(std::nullopt);
    });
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
    const auto& cameraList = state_.settings().unreadableCameraList.get();
    QStringList sentences;
    if (copy)
        sentences << message(*copy);
    if (cameraList)
        sentences << QString::fromStdString(*cameraList);
    showText(sentences.isEmpty() ? std::nullopt : std::optional(sentences.join(QLatin1Char(' '))));
}

} // namespace palomir
