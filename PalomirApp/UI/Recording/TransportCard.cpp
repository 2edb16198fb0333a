/*
 * Lays out the controls of a take in one row above the incident list and forwards clicks and
 * shortcuts to the recording control in AppState. The handlers change no widget themselves: looks,
 * enabled states, spinner and incidents are set in refresh(), which the constructor runs once.
 * Nothing here subscribes to the state, so a later change shows only after another refresh(). What
 * the two "selected" commands act on is worked out by TransportSelection, in refresh() to enable
 * them and again in the handlers before acting.
 */
#include "UI/Recording/TransportCard.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/TransportSelection.h"
#include "UI/Shared/IncidentList.h"

#include <QAction>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace palomir {

namespace {

constexpr int kSpinnerSize = 16;

QAction* shortcut(QWidget* owner, const QKeySequence& keys)
{
    auto* action = new QAction(owner);
    action->setShortcut(keys);
    // Being the action's parent is not enough: the keys only work once the action is added to a
    // widget, and then wherever the focus is in that widget's window.
    owner->addAction(action);
    return action;
}

} // namespace

TransportCard::TransportCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , record_(new RecordButton(this))
    , recordSelected_(
          new PalomirButton(QStringLiteral("Record selected"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , stopSelected_(
          new PalomirButton(QStringLiteral("Stop selected"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , recordSelectedAction_(shortcut(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)))
    , stopSelectedAction_(shortcut(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)))
    , spinner_(new Spinner(kSpinnerSize, QColor(), this))
    , clock_(new MasterClockView(this))
    , incidents_(new IncidentList(kSpacing, this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(kSpacing);
    controls->addWidget(record_, 0, Qt::AlignVCenter);
    controls->addWidget(recordSelected_, 0, Qt::AlignVCenter);
    controls->addWidget(stopSelected_, 0, Qt::AlignVCenter);
    controls->addWidget(spinner_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the buttons and spinner stay left and the clock right.
    controls->addStretch(1);
    controls->addWidget(clock_, 0, Qt::AlignVCenter);
    content->addLayout(controls);
    content->addWidget(incidents_);

    connect(record_, &QAbstractButton::clicked, this, &TransportCard::recordAllOrStop);
    connect(recordSelected_, &QAbstractButton::clicked, this, &TransportCard::recordSelected);
    connect(stopSelected_, &QAbstractButton::clicked, this, &TransportCard::stopSelected);
    // A disabled action does not fire, so a dead button's shortcut is dead too.
    connect(recordSelectedAction_, &QAction::triggered, this, &TransportCard::recordSelected);
    connect(stopSelectedAction_, &QAction::triggered, this, &TransportCard::stopSelected);
    // Comes last because it sets every widget made above.
    refresh();
}

void TransportCard::refresh()
{
    IsoRecordingControl& iso = state_.isoRecording();
    const bool recording = iso.isRecording();
    record_->setRecording(iso.recordAllStops());
    record_->setEnabled(iso.recordAllEnabled());
    // One selection feeds all four setters, so a button and its shortcut cannot disagree. With one
    // idle and one recording channel selected, both pairs are enabled.
    const TransportSelection selection = TransportSelection::of(state_);
    recordSelected_->setEnabled(selection.canRecord());
    recordSelectedAction_->setEnabled(selection.canRecord());
    stopSelected_->setEnabled(selection.canStop());
    stopSelectedAction_->setEnabled(selection.canStop());
    spinner_->setVisible(state_.capture().recorderState.get() == PALOMIR_RECORDER_PREPARING);
    clock_->setRecording(recording);
    incidents_->setFindings(state_.preflight().incidents(), recording);
}

void TransportCard::setClockText(const QString& text)
{
    clock_->setText(text);
}

void TransportCard::recordAllOrStop()
{
    state_.isoRecording().recordAllOrStop();
}

// Each list is taken at its call: starting the DeckLink channels may change what the hub's are.
void TransportCard::recordSelected()
{
    // The state may have moved on since refresh() enabled the button, so the check is made on a
    // fresh selection.
    if (!TransportSelection::of(state_).canRecord())
        return;
    state_.isoRecording().startChannels(TransportSelection::of(state_).idle);
    state_.isoRecording().startUnlockedChannels(TransportSelection::of(state_).unlockedIdle);
}

void TransportCard::stopSelected()
{
    if (!TransportSelection::of(state_).canStop())
        return;
    // canStop() needs only one family, so either list may be empty: with just a USB channel
    // recording, this first call gets no ids.
    state_.isoRecording().stopRecorderChannels(TransportSelection::of(state_).recording);
    state_.isoRecording().stopUnlockedChannels(TransportSelection::of(state_).unlockedRecording);
}

std::vector<IncidentLine*> TransportCard::incidentLines() const
{
    return incidents_->lines();
}

} // namespace palomir
