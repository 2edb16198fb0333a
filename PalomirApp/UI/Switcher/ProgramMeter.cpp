#include "UI/Switcher/ProgramMeter.h"

#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Engines/Program/ProgramAudio.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {
constexpr int kBarCell = 8;
constexpr int kFramePadding = 12;
constexpr std::size_t kFewestBars = 2;
// The caption's capsule: 6 by 2 of padding on black at half opacity.
constexpr const char* kCaptionStyle = "background-color: rgba(0, 0, 0, 128); border-radius: 8px; padding: 2px %1px;";
} // namespace

ProgramMeter::ProgramMeter(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , frame_(new QWidget(this))
    , meter_(new AudioMeter(frame_))
    , caption_(PlainLabel::make(QString(), Font::caption(), Palette::muted(), false, this))
    , poll_(this)
{
    auto* framed = new QHBoxLayout(frame_);
    framed->setContentsMargins(0, 0, 0, 0);
    framed->addWidget(meter_, 0, Qt::AlignHCenter);
    frame_->setFixedWidth(frameWidth(levels_.size()));
    meter_->setLevels(levels_);
    meter_->setLive(true);
    caption_->setStyleSheet(QString::fromLatin1(kCaptionStyle).arg(kCaptionPadding));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    // Both on the meter's leading edge: the bars keep their place whatever the caption says.
    column->addWidget(frame_, 1, Qt::AlignLeft);
    column->addWidget(caption_, 0, Qt::AlignLeft);
    poll_.setInterval(kPollInterval);
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &ProgramMeter::poll);
    connect(&state.programAudio(), &ProgramAudio::changed, this, &ProgramMeter::refreshCaption);
    connect(&state.streaming(), &StateFacet::changed, this, &ProgramMeter::refreshCaption);
    refreshCaption();
}

int ProgramMeter::frameWidth(std::size_t channels)
{
    return kBarCell * int(std::max(channels, kFewestBars)) + kFramePadding;
}

QString ProgramMeter::sourceLabel(const QString& deviceName, bool running, bool synthesising)
{
    if (deviceName.isEmpty())
        return synthesising ? QStringLiteral("On air") : QStringLiteral("No programme sound");
    return running ? deviceName : deviceName + QStringLiteral(" \u2014 not running");
}

void ProgramMeter::poll()
{
    std::vector<float> next = state_.programmeAudioControl().programLevels();
    if (next.empty())
        next = {0, 0};
    if (next == levels_)
        return;
    levels_ = std::move(next);
    ++levelChanges_;
    frame_->setFixedWidth(frameWidth(levels_.size()));
    meter_->setLevels(levels_);
}

void ProgramMeter::refreshCaption()
{
    const QString name = QString::fromStdString(state_.streaming().programAudioDeviceName.get());
    const ProgramAudio& audio = state_.programAudio();
    meter_->setLive(state_.programmeAudioControl().encodesProgrammeSound());
    const QString text = sourceLabel(name, audio.running(), audio.syntheticRunning());
    if (text == captionText_)
        return;
    captionText_ = text;
    // The name gives way; whether it runs stays readable.
    const QString state = text.mid(name.size());
    const QFontMetrics metrics(caption_->font());
    const int room = kCaptionRoom - 2 * kCaptionPadding - metrics.horizontalAdvance(state);
    caption_->setText(metrics.elidedText(name, Qt::ElideRight, room) + state);
    // The capsule may cut the name; a screen reader hears it whole.
    AccessibleText::setName(*caption_, captionText_);
    // Laid out at once: the capsule never shows a new text at the old one's width.
    layout()->activate();
    updateGeometry();
}

QSize ProgramMeter::sizeHint() const
{
    return {std::max(frameWidth(levels_.size()), kCaptionRoom), QWidget::sizeHint().height()};
}

void ProgramMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    poll_.start();
}

void ProgramMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    poll_.stop();
}

} // namespace palomir
