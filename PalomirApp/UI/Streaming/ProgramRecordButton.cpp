#include "UI/Streaming/ProgramRecordButton.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Program/ProgramRecorder.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"

#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

ProgramRecordButton::ProgramRecordButton(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , file_(new ElidedLabel(Font::caption(), Palette::faint(), this, Qt::ElideLeft))
    , stop_(new PalomirButton(QStringLiteral("Stop recording"), PalomirGhostButtonStyle {false, Palette::live()}, this))
    , record_(new PalomirButton(QStringLiteral("Record programme"), PalomirGhostButtonStyle {false, Palette::text()}, this))
{
    // The file's name under the button rather than beside it, as the go-live button's reason: the
    // header keeps its width for the live stream's rate, pill and stop at the smallest window.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kNameSpacing);
    file_->setMaximumWidth(kFileNameWidth);
    file_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stack->addWidget(stop_, 0, Qt::AlignRight);
    stack->addWidget(record_, 0, Qt::AlignRight);
    stack->addWidget(file_, 0, Qt::AlignRight);
    // As wide and tall as its widest state, so starting a take moves neither the button under the
    // pointer nor anything else in the header.
    setMinimumWidth(std::max({record_->sizeHint().width(), stop_->sizeHint().width(), kFileNameWidth}));
    QSizePolicy keepsItsLine = file_->sizePolicy();
    keepsItsLine.setRetainSizeWhenHidden(true);
    file_->setSizePolicy(keepsItsLine);

    connect(record_, &QAbstractButton::clicked, this, [this] { state_.programmeOutputs().startProgramRecording(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { state_.programRecorder().stop(); });
    connect(&state.programRecorder(), &ProgramRecorder::changed, this, &ProgramRecordButton::refresh);
    connect(&state.capture(), &StateFacet::changed, this, &ProgramRecordButton::refresh);
    refresh();
}

void ProgramRecordButton::refresh()
{
    const ProgramRecorder& recorder = state_.programRecorder();
    const bool recording = recorder.isRecording();
    file_->setVisible(recording);
    stop_->setVisible(recording);
    record_->setVisible(!recording);
    if (recording)
        file_->setFullText(QString::fromStdString(recorder.currentFile().value_or(std::string())));
    record_->setEnabled(!state_.channelStatus().activeChannels().empty());
}

} // namespace palomir
