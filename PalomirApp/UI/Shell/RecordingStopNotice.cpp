#include "UI/Shell/RecordingStopNotice.h"

#include "Core/AppState.h"
#include "Core/RecordingStops.h"
#include "UI/Shared/SymbolButton.h"

namespace palomir {

RecordingStopNotice::RecordingStopNotice(AppState& state, QWidget* parent)
    : WindowNotice(QStringLiteral("Dismiss the recording notice"), parent), state_(state)
{
    connect(&dismissButton(), &QAbstractButton::clicked, this,
            [this] { state_.capture().programmeStop.set(std::nullopt); });
    connect(&state_.capture(), &StateFacet::changed, this, &RecordingStopNotice::refresh);
    refresh();
}

QString RecordingStopNotice::message(const std::vector<std::string>& notices)
{
    QStringList sentences;
    bool disk = false;
    for (const std::string& notice : notices) {
        sentences << QString::fromStdString(notice) + QStringLiteral(".");
        disk = disk || notice.ends_with(RecordingStops::kDiskFullCause);
    }
    if (disk)
        sentences << QStringLiteral("Clear space on the disk or choose another folder, then record again.");
    return sentences.join(QLatin1Char(' '));
}

void RecordingStopNotice::refresh()
{
    const auto notices = RecordingStops::notices(state_);
    showText(notices.empty() ? std::nullopt : std::optional(message(notices)));
}

} // namespace palomir
