#include "UI/Recording/TransportCard.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Recording/IncidentLine.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/TransportSelection.h"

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
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(kSpacing);
    controls->addWidget(record_, 0, Qt::AlignVCenter);
    controls->addWidget(recordSelected_, 0, Qt::AlignVCenter);
    controls->addWidget(stopSelected_, 0, Qt::AlignVCenter);
    controls->addWidget(spinner_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(clock_, 0, Qt::AlignVCenter);
    content->addLayout(controls);

    connect(record_, &QAbstractButton::clicked, this, &TransportCard::recordAllOrStop);
    connect(recordSelected_, &QAbstractButton::clicked, this, &TransportCard::recordSelected);
    connect(stopSelected_, &QAbstractButton::clicked, this, &TransportCard::stopSelected);
    // A disabled action does not fire, so a dead button's shortcut is dead too.
    connect(recordSelectedAction_, &QAction::triggered, this, &TransportCard::recordSelected);
    connect(stopSelectedAction_, &QAction::triggered, this, &TransportCard::stopSelected);
    refresh();
}

void TransportCard::refresh()
{
    IsoRecordingControl& iso = state_.isoRecording();
    const bool recording = iso.isRecording();
    record_->setRecording(recording);
    record_->setEnabled(iso.recordAllEnabled());
    const TransportSelection selection = TransportSelection::of(state_);
    recordSelected_->setEnabled(selection.canRecord());
    recordSelectedAction_->setEnabled(selection.canRecord());
    stopSelected_->setEnabled(selection.canStop());
    stopSelectedAction_->setEnabled(selection.canStop());
    spinner_->setVisible(state_.capture().recorderState.get() == PALOMIR_RECORDER_PREPARING);
    clock_->setRecording(recording);
    refreshIncidents(recording);
}

void TransportCard::setClockText(const QString& text)
{
    clock_->setText(text);
}

void TransportCard::recordAllOrStop()
{
    if (state_.isoRecording().isRecording())
        state_.isoRecording().stopRecording();
    else
        state_.isoRecording().startRecording();
}

// Each list is taken at its call: starting the DeckLink channels may change what the hub's are.
void TransportCard::recordSelected()
{
    if (!TransportSelection::of(state_).canRecord())
        return;
    state_.isoRecording().startChannels(TransportSelection::of(state_).idle);
    state_.isoRecording().startUnlockedChannels(TransportSelection::of(state_).unlockedIdle);
}

void TransportCard::stopSelected()
{
    if (!TransportSelection::of(state_).canStop())
        return;
    state_.isoRecording().stopRecorderChannels(TransportSelection::of(state_).recording);
    state_.isoRecording().stopUnlockedChannels(TransportSelection::of(state_).unlockedRecording);
}

void TransportCard::refreshIncidents(bool recording)
{
    std::vector<RecordingPreflight::Finding> shown;
    if (recording)
        for (const auto& finding : state_.preflight().incidents())
            if (finding.severity != RecordingPreflight::Severity::ok)
                shown.push_back(finding);
    for (auto it = incidents_.begin(); it != incidents_.end();) {
        const bool kept =
            std::any_of(shown.begin(), shown.end(), [&](const auto& finding) { return finding.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        delete it->second;
        it = incidents_.erase(it);
    }
    QVBoxLayout* content = contentLayout();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto& line = incidents_[shown[i].id];
        if (!line) {
            line = new IncidentLine(shown[i], this);
            line->show();
        } else
            line->setFinding(shown[i]);
        // The control row is the stack's first item; the lines follow in the list's order.
        const int wanted = int(i) + 1;
        if (content->indexOf(line) != wanted) {
            content->removeWidget(line);
            content->insertWidget(wanted, line);
        }
    }
}

std::vector<IncidentLine*> TransportCard::incidentLines() const
{
    std::vector<IncidentLine*> lines;
    const QVBoxLayout* content = contentLayout();
    for (int i = 0; i < content->count(); ++i)
        if (auto* line = qobject_cast<IncidentLine*>(content->itemAt(i)->widget()))
            lines.push_back(line);
    return lines;
}

} // namespace palomir
