/*
 * Shows one clip's state and passes on the operator's actions. The clip's changed signal and
 * setClip both lead to refresh, which picks the failure, the reading message or the controls, then
 * sets the countdown, scrubber and buttons from the clip and from whether its slot is on the
 * programme. The take buttons go to the switcher operations under the slot number, while the
 * scrubber moves the clip's cue point directly.
 */
#include "UI/Switcher/ClipTransport.h"

#include "Core/AppState.h"
#include "Core/SwitcherOperations.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/TabularLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace palomir {

namespace {
// Whole seconds a clock shows at most: about 1 900 years, far inside int64 after the floor.
constexpr double kLongestClock = 6e10;
} // namespace

ClipTransport::ClipTransport(AppState& state, std::int64_t slot, QWidget* parent)
    : QWidget(parent), state_(state), slot_(slot)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    message_ = PlainLabel::make(QString(), Font::caption(), Palette::muted(), true, this);
    column->addWidget(message_);

    controls_ = new QWidget(this);
    auto* rows = new QVBoxLayout(controls_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowSpacing);
    auto* countdown = new QHBoxLayout;
    countdown->setSpacing(kItemSpacing);
    remaining_ = new TabularLabel(Font::numeric(), Palette::muted(), Qt::AlignLeft | Qt::AlignVCenter, controls_);
    duration_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, controls_);
    countdown->addWidget(remaining_, 0, Qt::AlignVCenter);
    countdown->addStretch(1);
    countdown->addWidget(duration_, 0, Qt::AlignVCenter);
    rows->addLayout(countdown);

    scrubber_ = new QSlider(Qt::Horizontal, controls_);
    scrubber_->setAccessibleName(QStringLiteral("Cue point"));
    scrubber_->setAttribute(Qt::WA_MacMiniSize);
    QPalette tint = scrubber_->palette();
    tint.setColor(QPalette::Highlight, Palette::accent());
    scrubber_->setPalette(tint);
    // This reaches the clip for user moves only, because refreshScrubber blocks the signal while
    // it sets the slider.
    connect(scrubber_, &QSlider::valueChanged, this, &ClipTransport::scrubbed);
    rows->addWidget(scrubber_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kItemSpacing);
    takeOff_ = new PalomirButton(QStringLiteral("Take off"), PalomirPrimaryButtonStyle {true, std::nullopt}, controls_);
    cutOn_ = new PalomirButton(QStringLiteral("Cut on"), PalomirGhostButtonStyle {true, Palette::text()}, controls_);
    fadeOn_ = new PalomirButton(QStringLiteral("Fade on"), PalomirGhostButtonStyle {true, Palette::text()}, controls_);
    for (PalomirButton* button : {takeOff_, cutOn_, fadeOn_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    rows->addLayout(buttons);
    column->addWidget(controls_);

    // The page's overlay transition decides how a clip leaves the programme too.
    connect(takeOff_, &QAbstractButton::clicked, this, [this] {
        auto& switcher = state_.switcherOperations();
        // The transition is read at the click, so a change made on the page since the last refresh
        // still counts.
        switcher.takeClipOffAir(slot_, !switcher.overlayIsCut());
    });
    connect(cutOn_, &QAbstractButton::clicked, this,
            [this] { state_.switcherOperations().playClipToAir(slot_, false); });
    connect(fadeOn_, &QAbstractButton::clicked, this,
            [this] { state_.switcherOperations().playClipToAir(slot_, true); });
}

// The same clip is not connected again, or each change would refresh twice. A null clip drops the
// connection, and refresh then leaves the widgets as they were.
void ClipTransport::setClip(std::shared_ptr<VideoClip> clip)
{
    if (clip != clip_) {
        disconnect(changed_);
        clip_ = std::move(clip);
        if (clip_)
            changed_ = connect(clip_.get(), &VideoClip::changed, this, &ClipTransport::refresh);
    }
    refresh();
}

QString ClipTransport::clock(double seconds)
{
    // Must come before the cast, since turning a NaN or an infinity into an integer is undefined.
    // After it, 125.9 reads "2:05" and 3725 reads "62:05".
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const auto whole = static_cast<std::int64_t>(std::floor(std::min(seconds, kLongestClock)));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

// The shorter limit is tested first, or the last seconds would stop at the warning colour. On air
// and playing, 10.5 s left is plain text, 10 and 3.5 warn, and 3 is live.
QColor ClipTransport::remainingColour(double remaining, bool onAir, VideoClip::Transport transport)
{
    if (!onAir || transport != VideoClip::Transport::playing)
        return Palette::muted();
    if (remaining <= kLastSeconds)
        return Palette::live();
    if (remaining <= kWarnSeconds)
        return Palette::warn();
    return Palette::text();
}

// A 2.5 s clip gives 2500, and a length of 0 or one that is not finite gives 100. The product is
// capped while still a double, so a very long clip stops at the largest int, nearly 25 days,
// instead of overflowing.
int ClipTransport::scrubberMaximum(double duration)
{
    const double range = std::isfinite(duration) ? std::clamp(duration, kShortestRange, kLongestClock) : kShortestRange;
    return static_cast<int>(std::lround(std::min(range * kScrubberSteps, double(std::numeric_limits<int>::max()))));
}

bool ClipTransport::onAir() const
{
    return state_.compositor().program == ProgramCompositor::Source::slot(slot_);
}

void ClipTransport::refresh()
{
    if (!clip_)
        return;
    // Tested before readiness, so a clip that failed before it was ready shows its error and not
    // the reading message.
    if (clip_->failure()) {
        message_->setText(QString::fromStdString(*clip_->failure()));
        PlainLabel::setColor(*message_, Palette::warn());
        showControls(false);
        return;
    }
    if (!clip_->isReady()) {
        message_->setText(QStringLiteral("Reading the file…"));
        PlainLabel::setColor(*message_, Palette::muted());
        showControls(false);
        return;
    }
    showControls(true);
    // Read once, so the countdown, scrubber and buttons agree within one refresh.
    const bool live = onAir();
    refreshCountdown(live);
    refreshScrubber(live);
    takeOff_->setVisible(live);
    cutOn_->setVisible(!live);
    fadeOn_->setVisible(!live);
}

// Exactly one of the message and the controls is set to show.
void ClipTransport::showControls(bool shown)
{
    message_->setVisible(!shown);
    controls_->setVisible(shown);
}

void ClipTransport::refreshCountdown(bool onAir)
{
    // Held at 0 when the position runs past the duration. At 7.5 s of 10, 2.5 s are left and the
    // clock reads "0:02".
    const double left = std::max(clip_->duration() - clip_->position(), 0.0);
    remaining_->setText(clock(left));
    remaining_->setColor(remainingColour(left, onAir, clip_->transport()));
    duration_->setText(clock(clip_->duration()));
}

void ClipTransport::refreshScrubber(bool onAir)
{
    // Covers setRange too: a shorter range can pull the value down, and that signal would move the
    // clip's cue point.
    const QSignalBlocker blocker(scrubber_);
    // The range goes before the value, which would otherwise be cut to the old maximum: after a 5
    // s clip, a cue at 12 s would land on 5000.
    scrubber_->setRange(0, scrubberMaximum(clip_->duration()));
    // The handle marks the start point, not the playing position, so it does not travel as the
    // clip plays.
    scrubber_->setValue(static_cast<int>(std::lround(clip_->startPoint() * kScrubberSteps)));
    // The cue can be moved only while the clip is neither on air nor playing.
    scrubber_->setEnabled(!onAir && clip_->transport() != VideoClip::Transport::playing);
}

void ClipTransport::scrubbed(int milliseconds)
{
    // The conversion to double keeps the fraction: 2500 becomes 2.5 s, where integer division
    // would give 2.
    if (clip_)
        clip_->scrub(double(milliseconds) / kScrubberSteps);
}

} // namespace palomir
