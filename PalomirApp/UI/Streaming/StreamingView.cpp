/*
 * Builds a fixed header and keeps the page below it in step with the application state. A facet
 * signal runs refresh() and all its parts, while the engine, recorder and preflight signals run
 * only the parts they affect. refreshBody() swaps the empty state for the switcher and its output
 * cards and back, and placeNotices() moves the failure line and the incident list along with it.
 * The page's visibility and viewport height are remembered in shown_ and viewportHeight_, so that
 * a switcher built later starts with both.
 */
#include "UI/Streaming/StreamingView.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingStops.h"
#include "Core/StreamingControl.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Shared/CardColumns.h"
#include "UI/Shared/IncidentList.h"
#include "UI/Shared/ShellAccess.h"
#include "UI/Streaming/AudioCard.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/NDIOutputCard.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/ProgramRecordingCard.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Switcher/SwitcherView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

constexpr const char* kEmptyTitle = "No sources yet";
// Read with QString::fromUtf8, so the dash relies on narrow literals being encoded as UTF-8.
constexpr const char* kEmptyMessage =
    "The programme comes from whatever you put on a channel \u2014 a capture card, a webcam or USB converter, an NDI "
    "source or an RTSP camera. Assign one on the Recording page and it can go to air here.";

// Gives an empty holder its layout at once, because makeHeader() adds a button through layout()
// and would otherwise get null.
QWidget* place(QWidget* parent)
{
    auto* place = new QWidget(parent);
    auto* row = new QHBoxLayout(place);
    row->setContentsMargins(0, 0, 0, 0);
    return place;
}

} // namespace

StreamingView::StreamingView(AppState& state, QWidget* parent) : Page(parent), state_(state)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(kSpacing);
    page->addWidget(makeHeader());
    failure_ = PlainLabel::make(QString(), Font::caption(), Palette::warn(), true, this);
    page->addWidget(failure_);
    incidents_ = new IncidentList(kSpacing, this);
    page->addWidget(incidents_);
    // A nested layout of its own, so the body can be swapped without touching the rest of the
    // page, and placeNotices() can find its position by index.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(kSpacing);
    page->addLayout(body_);
    page->addStretch(1);

    for (StateFacet* facet : std::initializer_list<StateFacet*> {&state.capture(), &state.streaming(), &state.switcher(), &state.surfaces()})
        connect(facet, &StateFacet::changed, this, &StreamingView::refresh);
    connect(&state.streamEngine(), &StreamEngine::changed, this, &StreamingView::refreshFailure);
    // The recorder drives two parts: whether it runs decides both the incidents' live flag and
    // whether an earlier stop is still told.
    connect(&state.programRecorder(), &ProgramRecorder::changed, this, &StreamingView::refreshIncidents);
    connect(&state.programRecorder(), &ProgramRecorder::changed, this, &StreamingView::refreshProgrammeLine);
    connect(&state.preflight(), &RecordingPreflight::incidentsChanged, this, &StreamingView::refreshIncidents);
    // Needs the labels, the incident list and body_ from above. Neither body exists yet, so this
    // call builds the first one.
    refresh();
}

QWidget* StreamingView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    // No uniform spacing, since the gaps differ: each one is added by hand, for instance 8 + 10 =
    // 18 pixels on either side of the rule.
    row->setSpacing(0);
    auto* title = new QVBoxLayout;
    title->setSpacing(kTitleSpacing);
    title->addWidget(PlainLabel::make(QStringLiteral("Switcher"), Font::heroTitle(), Palette::text(), false, header));
    // A long cause wraps under the title rather than pushing the buttons out of the window.
    programme_ = PlainLabel::make(QString(), Font::caption(), Palette::live(), true, header);
    programme_->setMaximumWidth(kProgrammeLineWidth);
    programme_->hide();
    title->addWidget(programme_);
    row->addLayout(title);
    row->addSpacing(kSpacing);
    row->addStretch(1);
    const PalomirGhostButtonStyle style {true, Palette::text()};
    openControl_ = new PalomirButton(QStringLiteral("Open Control \u2197"), style, header);
    openControl_->setToolTip(
        QStringLiteral("Pan, tilt, zoom and presets in their own window \u2014 drag it to a second monitor"));
    connect(openControl_, &QAbstractButton::clicked, this, [this] { openWindow("control"); });
    openMultiview_ = new PalomirButton(QStringLiteral("Open Multiview \u2197"), style, header);
    openMultiview_->setToolTip(QStringLiteral("Every source at once with tally \u2014 drag it to a second monitor"));
    connect(openMultiview_, &QAbstractButton::clicked, this, [this] { openWindow("multiview"); });
    row->addWidget(openControl_, 0, Qt::AlignVCenter);
    row->addSpacing(kHeaderButtonSpacing);
    row->addWidget(openMultiview_, 0, Qt::AlignVCenter);
    row->addSpacing(kHeaderButtonSpacing + kRuleMargin);
    auto* rule = new QWidget(header);
    rule->setFixedSize(1, kRuleHeight);
    // The rule is an empty widget one pixel wide. Without the automatic fill its Window colour
    // would not be painted.
    rule->setAutoFillBackground(true);
    QPalette colours = rule->palette();
    colours.setColor(QPalette::Window, Palette::lineStrong());
    rule->setPalette(colours);
    row->addWidget(rule, 0, Qt::AlignVCenter);
    row->addSpacing(kRuleMargin + kHeaderButtonSpacing);
    recordPlace_ = place(header);
    goLivePlace_ = place(header);
    recordPlace_->layout()->addWidget(new ProgramRecordButton(state_, recordPlace_));
    goLivePlace_->layout()->addWidget(new StreamButton(state_, goLivePlace_));
    row->addWidget(recordPlace_, 0, Qt::AlignVCenter);
    row->addSpacing(kOutputSpacing);
    row->addWidget(goLivePlace_, 0, Qt::AlignVCenter);
    return header;
}

void StreamingView::appear()
{
    // Runs before shown_ is set: should it lead to a new switcher at once on a hidden page,
    // refreshBody() leaves that switcher alone and its appear() comes only from below.
    state_.streamingControl().refreshDestinationKeys();
    shown_ = true;
    if (switcher_)
        switcher_->appear();
}

void StreamingView::leave()
{
    // Recorded even without a switcher, so one built while the page is hidden is not started.
    shown_ = false;
    if (switcher_)
        switcher_->leave();
}

void StreamingView::setViewportHeight(int height)
{
    viewportHeight_ = height;
    if (switcher_)
        switcher_->setViewportHeight(height);
}

std::vector<IncidentLine*> StreamingView::incidentLines() const
{
    return incidents_->lines();
}

void StreamingView::refresh()
{
    // A facet's signal does not tell this method what changed, so every part is brought up to
    // date. Each part must therefore be harmless to repeat.
    refreshProgrammeLine();
    refreshFailure();
    refreshIncidents();
    refreshBody();
}

void StreamingView::refreshFailure()
{
    const auto& stream = state_.streamEngine().state();
    // A failure without a message shows no line, rather than an empty one.
    const bool failed = stream.kind == StreamEngine::State::Kind::failed && !stream.message.empty();
    const QString text = failed ? QString::fromStdString(stream.message) : QString();
    if (failure_->text() != text)
        failure_->setText(text);
    failure_->setVisible(failed);
}

// A refused start is the newer news; a stop stays said until the programme records again.
void StreamingView::refreshProgrammeLine()
{
    auto line = RecordingStops::programmeRefused(state_.programRecorder());
    // While the programme records, a stop reason is ignored even if the capture facet still holds
    // it.
    if (!line && !state_.programRecorder().isRecording())
        line = state_.capture().programmeStop.get();
    // For example, text 200 pixels wide sets a minimum of 201, while text 500 wide sets 320, which
    // is also the maximum, so the label is held at that width and wraps.
    const std::optional<QString> text = line ? std::optional(QString::fromStdString(*line)) : std::nullopt;
    // One line while it fits its width: a wrapping label would otherwise wrap wherever the row
    // first offers it less.
    if (text)
        programme_->setMinimumWidth(
            std::min(programme_->fontMetrics().horizontalAdvance(*text) + 1, kProgrammeLineWidth));
    PlainLabel::showText(*programme_, text);
}

void StreamingView::refreshIncidents()
{
    const bool live = state_.isoRecording().isRecording() || state_.programRecorder().isRecording();
    incidents_->setFindings(state_.preflight().incidents(), live);
}

// The switcher is made when the first channel gets a source and goes with the last, so the empty
// state starts no frame loop.
void StreamingView::refreshBody()
{
    const bool empty = state_.channelStatus().activeChannels().empty();
    // Returns when the wanted body already stands. This runs at every facet change, and rebuilding
    // would throw away the switcher and the cards each time.
    if (empty ? empty_ != nullptr : switcher_ != nullptr)
        return;
    if (empty) {
        // Only a switcher that was told to appear is told to leave, and while it is still whole.
        if (switcher_ && shown_)
            switcher_->leave();
        // The order matters: placeNotices() picks the page once switcher_ is null, and it must
        // take the failure line and the incident list out before the area is deleted, or they
        // would be deleted as its descendants.
        switcher_ = nullptr;
        placeNotices();
        delete switcherArea_;
        switcherArea_ = nullptr;
        cardColumn_ = nullptr;
        empty_ = new EmptyStateView(QString::fromUtf8(kEmptyTitle), QString::fromUtf8(kEmptyMessage),
                                    Symbol::RectangleOnRectangleSlash, this);
        body_->addWidget(empty_);
        return;
    }
    // Null on the first build, where delete does nothing. Deleting a widget also takes it out of
    // its layout.
    delete empty_;
    empty_ = nullptr;
    switcherArea_ = new QWidget(this);
    auto* column = new QVBoxLayout(switcherArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    // The page can be built without a shell; the switcher then gets null for its hotkeys.
    const ShellAccess* shell = ShellAccess::current();
    switcher_ = new SwitcherView(state_, shell ? shell->switcherHotkeys() : nullptr, switcherArea_);
    // Hands over the height that came before the switcher existed, or 0 if none has come yet.
    switcher_->setViewportHeight(viewportHeight_);
    column->addWidget(switcher_);
    // Has to follow the creation of switcher_, which decides where the notices go.
    placeNotices();
    // The output cards flow into as many columns as the page's width holds, so a wide page has no
    // dead half beside them and no picker or slider stretches across it.
    cardColumn_ = new QWidget(switcherArea_);
    auto* cards = new CardColumns(kMinCardWidth, 1, kMaxCardColumns, kCardSpacing, cardColumn_);
    cards->addWidget(new AudioCard(state_, cardColumn_));
    cards->addWidget(new ProgramRecordingCard(state_, cardColumn_));
    cards->addWidget(new DestinationsCard(state_, cardColumn_));
    cards->addWidget(new NDIOutputCard(state_, cardColumn_));
    column->addWidget(cardColumn_);
    body_->addWidget(switcherArea_);
    // Comes last, when the area is complete and in the page. On a hidden page the switcher waits
    // for appear().
    if (shown_)
        switcher_->appear();
}

// Beside the monitors, a stream failure or an incident that comes or goes mid-show moves nothing the
// operator cuts with; above the empty state, where nothing is cut, they keep their place in the page.
void StreamingView::placeNotices()
{
    // The notices' present parent tells which layout holds them, the page's or the notice area's.
    // Removal keeps the parent; adding them below gives them the new one.
    for (QWidget* notice : std::initializer_list<QWidget*> {failure_, incidents_})
        if (QLayout* holder = notice->parentWidget()->layout())
            holder->removeWidget(notice);
    if (switcher_) {
        switcher_->noticeArea().layout()->addWidget(failure_);
        switcher_->noticeArea().layout()->addWidget(incidents_);
    } else {
        auto* page = static_cast<QVBoxLayout*>(layout());
        // Taken after the removal, which shifts the indexes. With the header at 0 the body is then
        // at 1; inserting the incidents at 1 and then the failure line at 1 gives header, failure,
        // incidents, body.
        const int body = page->indexOf(body_);
        page->insertWidget(body, incidents_);
        page->insertWidget(body, failure_);
    }
}

void StreamingView::openWindow(const char* identifier)
{
    // Without a current shell the button does nothing.
    if (ShellAccess* shell = ShellAccess::current())
        shell->openWindow(QString::fromLatin1(identifier));
}

} // namespace palomir
