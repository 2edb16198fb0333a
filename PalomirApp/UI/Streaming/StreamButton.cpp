/*
 * Shows one selection of widgets at a time in a single row, chosen by the stream engine's state.
 * The constructor builds every widget once and connects the engine and three state facets to
 * refresh(), which reads the state afresh and ends in showOnly(). A click only calls the streaming
 * control and touches no widget, so the row changes when one of the connected signals fires. The
 * readiness rules and the rate margin are worked out by GoLiveReadiness and StreamEngine.
 */
#include "UI/Streaming/StreamButton.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Streaming/GoLiveReadiness.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace palomir {

// Members initialise in declaration order, so rateColumn_ must stay declared before rate_ and
// frames_, which take it as their parent.
StreamButton::StreamButton(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , engine_(state.streamEngine())
    , spinner_(new Spinner(kSpinnerSize, QColor(), this))
    , rateColumn_(new QWidget(this))
    , rate_(new TabularLabel(Font::numeric(), Palette::muted(), Qt::AlignRight | Qt::AlignVCenter, rateColumn_))
    , frames_(new TabularLabel(Font::caption(), Palette::faint(), Qt::AlignRight | Qt::AlignVCenter, rateColumn_))
    , pill_(new StatusPill(StatusPill::State::off, QStringLiteral("Not streaming"), this))
    , goLive_(new PalomirButton(QStringLiteral("Go live"), PalomirPrimaryButtonStyle {false, std::nullopt}, this))
    , stop_(new PalomirButton(QStringLiteral("Stop stream"), PalomirGhostButtonStyle {false, Palette::live()}, this))
    , reason_(PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, this))
{
    auto* column = new QVBoxLayout(rateColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rate_, 0, Qt::AlignRight);
    column->addWidget(frames_, 0, Qt::AlignRight);
    rate_->setToolTip(QString::fromUtf8(kRateTip));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kReasonSpacing);
    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    // The leading stretch keeps the row at the right edge. Hidden widgets take no room in a box
    // layout, so whichever ones are shown close up.
    row->addStretch(1);
    for (QWidget* item : std::initializer_list<QWidget*> {spinner_, rateColumn_, pill_, goLive_, stop_})
        row->addWidget(item, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    // Under the button rather than beside it: beside, its longest sentence pushed the header past
    // the smallest window and squeezed the pill to "Not stre…".
    stack->addWidget(reason_, 0, Qt::AlignRight);

    connect(goLive_, &QAbstractButton::clicked, this, [this] { state_.streamingControl().goLive(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { state_.streamingControl().stopLive(); });
    connect(&engine_, &StreamEngine::changed, this, &StreamButton::refresh);
    for (StateFacet* facet :
         std::initializer_list<StateFacet*> {&state.streaming(), &state.switcher(), &state.capture()})
        connect(facet, &StateFacet::changed, this, &StreamButton::refresh);
    // The engine may already be connecting or live when the button is made, so the first state is
    // read here rather than awaited from a signal.
    refresh();
}

QString StreamButton::rateText(double sentRate)
{
    // Only the text is rounded: 29.97 reads "30.0 fps encoded", while refreshLive() judges the
    // colour by the unrounded rate.
    return QString::asprintf("%.1f fps encoded", sentRate);
}

bool StreamButton::rateFallsShort(double sentRate, double expectedRate)
{
    return StreamEngine::rateFallsShort(sentRate, expectedRate);
}

QString StreamButton::framesText(std::uint64_t framesSent)
{
    return QString::number(framesSent) + QStringLiteral(" frames");
}

bool StreamButton::canGoLive() const
{
    const auto& streaming = state_.streaming();
    return GoLiveReadiness::canGoLive(streaming.destinations.get(), streaming.destinationsWithKeys.get());
}

QString StreamButton::goLiveBlockedReason() const
{
    return QString::fromStdString(GoLiveReadiness::goLiveBlockedReason(state_.streaming().destinations.get()));
}

double StreamButton::expectedRate() const
{
    // Reads the programme, the channels and the frame rate setting at every call, so a changed
    // source counts at the next refresh.
    return GoLiveReadiness::expectedRate(
        state_.compositor().program, [this](int channel) { return state_.isoRecording().recorderChannel(channel); },
        state_.capture().channels.get(), engine_.settings.frameRate);
}

// Each branch that shows the pill sets its state and label first. The failed branch leaves the
// pill's old label alone, because the pill is hidden there.
void StreamButton::refresh()
{
    switch (engine_.state().kind) {
    case StreamEngine::State::Kind::idle:
        pill_->setState(StatusPill::State::off);
        pill_->setLabel(QStringLiteral("Not streaming"));
        refreshIdle();
        break;
    case StreamEngine::State::Kind::connecting:
    case StreamEngine::State::Kind::stopping:
        pill_->setState(StatusPill::State::warn);
        pill_->setLabel(engine_.state().kind == StreamEngine::State::Kind::connecting ? QStringLiteral("Connecting")
                                                                                      : QStringLiteral("Stopping"));
        // Neither button is shown during a transition, so no second start or stop can be clicked
        // here until the engine settles.
        showOnly({spinner_, pill_});
        break;
    case StreamEngine::State::Kind::live: {
        const auto warning = engine_.liveWarning();
        pill_->setState(warning ? StatusPill::State::warn : StatusPill::State::live);
        pill_->setLabel(warning ? QString::fromStdString(*warning) : QStringLiteral("Live"));
        refreshLive();
        break;
    }
    case StreamEngine::State::Kind::failed:
        // The top bar says "Stream failed" and the page's failure line why: no third word on it
        // here. Go live again once a destination can take the stream.
        refreshGoLive({});
        break;
    }
}

void StreamButton::refreshIdle()
{
    refreshGoLive({pill_});
}

void StreamButton::refreshGoLive(std::initializer_list<QWidget*> before)
{
    // Asked once, so the enabled state, the tooltip and the caption cannot disagree. When going
    // live is possible the reason is empty, which also clears the text of an earlier blocked
    // state.
    const bool can = canGoLive();
    const QString reason = can ? QString() : goLiveBlockedReason();
    goLive_->setEnabled(can);
    goLive_->setToolTip(reason);
    reason_->setText(reason);
    // Idle without a usable destination gives pill_, goLive_ and reason_; failed with a usable one
    // gives goLive_ alone.
    std::vector<QWidget*> shown(before);
    shown.push_back(goLive_);
    if (!can)
        shown.push_back(reason_);
    showOnly(shown);
}

void StreamButton::refreshLive()
{
    // Read once, so the text and its colour describe the same figure.
    const double sent = engine_.sentRate();
    rate_->setText(rateText(sent));
    rate_->setColor(rateFallsShort(sent, expectedRate()) ? Palette::warn() : Palette::muted());
    frames_->setText(framesText(engine_.framesSent()));
    showOnly({rateColumn_, pill_, stop_});
}

void StreamButton::showOnly(const std::vector<QWidget*>& shown)
{
    // This list must name every widget that is switched on and off: one left out would keep its
    // last visibility. The order of `shown` has no effect, as the layout fixes the positions;
    // rate_ and frames_ follow their parent rateColumn_.
    for (QWidget* item : std::initializer_list<QWidget*> {spinner_, rateColumn_, pill_, goLive_, stop_, reason_})
        item->setVisible(std::find(shown.begin(), shown.end(), item) != shown.end());
}

} // namespace palomir
