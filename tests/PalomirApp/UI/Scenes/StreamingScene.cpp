/*
 * Shows the stream button and the destinations card in a plain widget with an application state of
 * its own, in one of four moments. The constructor fills the state before the views are made from
 * it, and going live waits for the first show event. From then on ready() holds the picture back
 * until enough has been streamed. Tear-down runs the other way: views, stream, then state.
 */
#include "Scenes/StreamingScene.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/StreamingSetups.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/NginxLivePeer.h"
#include "UI/Design/Palette.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/DestinationSheet.h"
#include "UI/Streaming/StreamButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace palomir::screens {

namespace {

constexpr int kStreamingPageMargin = 24;
constexpr int kStreamingSpacing = 24;
constexpr int kStreamingCardWidth = 560;
// The frame count below amounts to three seconds only at this rate: 75 / 25 = 3. Change the two
// together.
constexpr double kStreamingSceneRate = 25;
// Three seconds of frames: the rate shown is a settled one, not the first window's.
constexpr std::uint64_t kStreamingSceneFrames = 75;

// Only the live moment sends real streams, so the other three can be built without ffmpeg. It
// takes the moment as an argument because it runs inside the constructor's initialiser list.
test::TestAppEnvironment::Streams streamsFor(StreamingScene::Moment moment)
{
    return moment == StreamingScene::Moment::live ? test::TestAppEnvironment::Streams::ffmpeg
                                                  : test::TestAppEnvironment::Streams::fake;
}

} // namespace

StreamingScene::StreamingScene(Moment moment, const QSize& size)
    : moment_(moment)
    , environment_(std::make_unique<test::TestAppEnvironment>(
          test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::memory, streamsFor(moment)))
{
    setWindowTitle(QStringLiteral("Palomir"));
    resize(size);
    AppState& state = environment_->state();
    state.streamEngine().settings.frameRate = kStreamingSceneRate;
    if (moment_ == Moment::live) {
        nginx_ = std::make_unique<test::NginxLivePeer>(PALOMIR_SCREENS_STREAMING_PEER_DIR);
        // The destinations are made from the running server, so they are added only once it has
        // started.
        if (nginx_->started())
            test::StreamingSetups::threeOnNginx(state, *nginx_);
        // A media slot on programme: the synthetic driver carries the programme sound.
        state.compositor().program = ProgramCompositor::Source::slot(1);
    } else {
        test::StreamingSetups::threeSwitchedOff(state);
    }

    // Both views are created without a parent. Putting them in this widget's layout makes them its
    // children, which is how the destructor finds them.
    button_ = new StreamButton(state);
    card_ = new DestinationsCard(state);
    card_->setFixedWidth(kStreamingCardWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kStreamingPageMargin, kStreamingPageMargin, kStreamingPageMargin, kStreamingPageMargin);
    layout->setSpacing(kStreamingSpacing);
    auto* header = new QHBoxLayout;
    header->addStretch(1);
    header->addWidget(button_);
    layout->addLayout(header);
    layout->addWidget(card_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    if (moment_ == Moment::add || moment_ == Moment::edit)
        showSheet();
}

// The views read the state: they go before it does.
StreamingScene::~StreamingScene()
{
    // Only direct children are listed, since each deletes its own descendants; a recursive list
    // would delete those twice. Left to QWidget's destructor, the views would outlive the state,
    // because members are destroyed before the base class.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    if (environment_->hasState())
        environment_->state().streamingControl().stopLive();
    environment_.reset();
}

Scene StreamingScene::entry(const QString& name, Moment moment)
{
    // The two callbacks share this cell: the first stores the widget it built, the second asks
    // that widget whether it is ready. The cell does not own the widget, so readiness may be asked
    // only while the window exists. Before anything is built the answer is true.
    auto made = std::make_shared<StreamingScene*>(nullptr);
    return {name,
            [moment, made](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                auto scene = std::make_unique<StreamingScene>(moment, size);
                *made = scene.get();
                windows.push_back(std::move(scene));
                return windows;
            },
            [made] { return !*made || (*made)->ready(); }};
}

bool StreamingScene::ready() const
{
    if (moment_ != Moment::live)
        return true;
    // Frames alone are not enough. With three destinations configured, three destination states
    // must also have arrived, or the card would be pictured with a status still to come.
    const StreamEngine& engine = environment_->state().streamEngine();
    return engine.state().kind == StreamEngine::State::Kind::live && engine.framesSent() >= kStreamingSceneFrames
        && engine.destinationStates().size() == environment_->state().streaming().destinations.get().size();
}

void StreamingScene::showSheet()
{
    // Left empty, this makes the sheet add a destination. For an edit the list must not be empty,
    // which the constructor ensures by setting up the destinations first.
    std::optional<StreamDestination> existing;
    if (moment_ == Moment::edit)
        existing = environment_->state().streaming().destinations.get().front();
    sheet_ = new DestinationSheet(environment_->state(), existing, this);
    // As a plain child widget the sheet is drawn inside this window, and so in its picture,
    // instead of opening a window of its own. It is in no layout and floats over the card.
    sheet_->setWindowFlags(Qt::Widget);
}

void StreamingScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, and the flag keeps a later show from going live again.
    if (moment_ == Moment::live && !started_) {
        started_ = true;
        environment_->state().streamingControl().goLive();
    }
    if (!sheet_)
        return;
    sheet_->show();
    // Once the sheet has filled its fields on showing.
    QTimer::singleShot(0, this, [this] {
        sheet_->adjustSize();
        sheet_->raise();
    });
}

void StreamingScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is worked out from the whole rectangle, not the exposed part, so a partial
    // repaint matches what is already there.
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
