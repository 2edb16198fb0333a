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
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {
constexpr int kBarCell = 8;
constexpr int kFramePadding = 12;
constexpr std::size_t kFewestBars = 2;
// The caption's capsule: 6 by 2 of padding on black at half opacity, its ends rounded.
constexpr const char* kCaptionStyle = "padding: 2px %1px;";
constexpr qreal kCaptionRadius = 8;
constexpr int kCaptionAlpha = 128;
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
    // The label holds the caption's text, place and spoken name; the monitor draws it.
    caption_->setUpdatesEnabled(false);
    shownCaption_.setTextFormat(Qt::PlainText);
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
    shownCaption_.setText(caption_->text());
    shownCaption_.prepare(QTransform(), caption_->font());
    // The capsule may cut the name; a screen reader hears it whole.
    AccessibleText::setName(*caption_, captionText_);
    // Laid out at once: the capsule never shows a new text at the old one's width.
    layout()->activate();
    updateGeometry();
}

QRect ProgramMeter::captionRect() const
{
    return caption_->geometry();
}

void ProgramMeter::paintCaption(QPainter& painter) const
{
    const QRect capsule = captionRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kCaptionAlpha));
    painter.drawRoundedRect(capsule, kCaptionRadius, kCaptionRadius);
    // Where the label would draw it: inside its padding, indented by half an "x" as a framed
    // label's text is, centred down it.
    const QRect text = caption_->contentsRect().translated(capsule.topLeft());
    const int indent = QFontMetrics(caption_->font()).horizontalAdvance(QLatin1Char('x')) / 2;
    const qreal top = text.top() + (text.height() - shownCaption_.size().height()) / 2;
    painter.setFont(caption_->font());
    painter.setPen(caption_->palette().color(QPalette::WindowText));
    painter.drawStaticText(QPointF(text.left() + indent, top), shownCaption_);
    painter.restore();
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
