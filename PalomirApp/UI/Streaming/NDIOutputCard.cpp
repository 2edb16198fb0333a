/*
 * Shows the NDI output engine's state and passes the operator's edits and clicks on to it. The
 * engine's changed signal and a timer both lead to refresh(), which reads the state afresh and
 * sets what is visible, enabled and written. Clicks do not touch the widgets themselves: the card
 * follows once the engine reports a change. The timer runs only while the runtime is absent, and
 * refresh() itself starts and stops it.
 */
#include "UI/Streaming/NDIOutputCard.h"

#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "PalomirMediaCore.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/Style.h"
#include "UI/Design/TabularLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace palomir {

NDIOutputCard::NDIOutputCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , engine_(state.ndiOutput())
    , pill_(new StatusPill(StatusPill::State::warn, QString(), this))
    , controls_(makeControls())
    , notInstalled_(PlainLabel::make(notInstalledText(), Font::caption(), Palette::warn(), true, this))
    , error_(PlainLabel::make(QString(), Font::caption(), Palette::live(), true, this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(PlainLabel::make(QStringLiteral("NDI output"), Font::cardTitle(), Palette::text(), false, this), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(pill_, 0, Qt::AlignVCenter);
    content->addLayout(header);
    content->addWidget(PlainLabel::make(QString::fromUtf8(kSentence), Font::caption(), Palette::faint(), true, this));
    content->addWidget(controls_);
    content->addWidget(notInstalled_);
    content->addWidget(error_);

    runtimeCheck_.setInterval(kRuntimeRecheckInterval);
    connect(&runtimeCheck_, &QTimer::timeout, this, &NDIOutputCard::refresh);
    // textEdited comes from typing and not from setText(), so the name written by refreshSending()
    // is not sent back to the engine.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& name) { engine_.setSourceName(name.toStdString()); });
    connect(start_, &QAbstractButton::clicked, this, [this] { state_.programmeOutputs().startNDIOutput(); });
    connect(stop_, &QAbstractButton::clicked, this, &NDIOutputCard::stop);
    connect(&engine_, &NDIOutputEngine::changed, this, &NDIOutputCard::refresh);
    refresh();
}

// Runs inside the constructor's initialiser list: the card base is ready to be a parent, but
// notInstalled_, error_ and runtimeCheck_ are not yet initialised and must not be used here.
QWidget* NDIOutputCard::makeControls()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    name_ = new QLineEdit(box);
    palomirField(name_);
    name_->setPlaceholderText(QStringLiteral("Source name"));
    name_->setAccessibleName(QStringLiteral("Source name"));
    column->addWidget(name_);

    auto* row = new QHBoxLayout;
    start_ = new PalomirButton(QStringLiteral("Start sending"), PalomirPrimaryButtonStyle {true, std::nullopt}, box);
    stop_ = new PalomirButton(QStringLiteral("Stop sending"), PalomirGhostButtonStyle {true, Palette::text()}, box);
    row->addWidget(start_, 0, Qt::AlignVCenter);
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The two figures share one widget, so a single setVisible() hides or shows both.
    counters_ = new QWidget(box);
    auto* counters = new QVBoxLayout(counters_);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(0);
    rate_ = new TabularLabel(Font::numeric(), Palette::muted(), Qt::AlignRight | Qt::AlignVCenter, counters_);
    counters->addWidget(rate_, 0, Qt::AlignRight);
    frames_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, counters_);
    counters->addWidget(frames_, 0, Qt::AlignRight);
    row->addWidget(counters_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return box;
}

QString NDIOutputCard::notInstalledText()
{
    return QStringLiteral("NDI is not installed on this computer. Install the free NDI runtime from %1 and this card "
                          "will offer to send.")
        .arg(QString::fromLatin1(kRuntimeAddress));
}

QString NDIOutputCard::rateText(double rate)
{
    // One decimal, rounded: 59.94 reads "59.9 fps out" and 29.97 reads "30.0 fps out". asprintf
    // writes a decimal point whatever the locale.
    return QString::asprintf("%.1f fps out", rate);
}

QString NDIOutputCard::framesText(std::uint64_t frames)
{
    return QStringLiteral("%1 frames").arg(frames);
}

void NDIOutputCard::refresh()
{
    // Read once and handed to refreshSending(), so the pill and the controls agree within one
    // pass.
    const bool running = engine_.isRunning();
    pill_->setVisible(running);
    if (running) {
        const int connections = engine_.connections();
        // With 0 connections the pill warns "No receiver yet"; with 3 it is on and reads "3
        // connected".
        pill_->setState(connections >= 1 ? StatusPill::State::on : StatusPill::State::warn);
        pill_->setLabel(connections >= 1 ? QStringLiteral("%1 connected").arg(connections)
                                         : QStringLiteral("No receiver yet"));
    }
    const bool runtime = palomirndi_available();
    controls_->setVisible(runtime);
    notInstalled_->setVisible(!runtime);
    // Starting an active QTimer begins its interval again, so engine changes arriving more often
    // than every five seconds would keep putting off the next check. Hence the isActive() test.
    if (runtime)
        runtimeCheck_.stop();
    else if (!runtimeCheck_.isActive())
        runtimeCheck_.start();
    refreshSending(running);
    const auto& error = engine_.error();
    PlainLabel::showText(*error_, error ? std::optional(QString::fromStdString(*error)) : std::nullopt);
}

void NDIOutputCard::refreshSending(bool running)
{
    const QString name = QString::fromStdString(engine_.sourceName());
    // A field with focus is left alone, since setText() would replace what is being typed and move
    // the cursor to the end.
    if (!name_->hasFocus() && name_->text() != name)
        name_->setText(name);
    name_->setEnabled(!running);
    const QString tip = QString::fromUtf8(running ? kNameLockedTip : kNameTip);
    if (name_->toolTip() != tip)
        name_->setToolTip(tip);
    start_->setVisible(!running);
    stop_->setVisible(running);
    counters_->setVisible(running);
    // The hidden labels keep the last run's figures until a refresh finds the engine running
    // again.
    if (!running)
        return;
    rate_->setText(rateText(engine_.sentRate()));
    const QString frames = framesText(engine_.framesSent());
    if (frames_->text() != frames)
        frames_->setText(frames);
}

void NDIOutputCard::stop()
{
    // The engine goes first, so that this output is already off when the frame loop is asked to
    // stop.
    engine_.stop();
    state_.programmeFrameLoop().stopCanvas();
}

} // namespace palomir
