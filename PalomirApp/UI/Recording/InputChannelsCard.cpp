/*
 * Builds the card that gives each capture channel a source and keeps it in step with the
 * application state. The constructor lays out fixed boxes once; after that refresh() reads the
 * state and hands its findings to the helpers for advice, rows, warnings and the driver notice.
 * The helpers grow or shrink their widget lists to the wanted length, so widgets that are still
 * needed live on. One notice widget serves two layouts and moves between them. The only signal
 * connected here is the Rescan click, so other changes appear when refresh() is called from
 * outside.
 */
#include "UI/Recording/InputChannelsCard.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Recording/DesktopVideoNotice.h"
#include "UI/Recording/InputNotices.h"
#include "UI/Shared/ChannelRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

namespace {

// The box owns the layout it is given. Zero margins keep the nested stacks flush with the card's
// own padding.
QVBoxLayout* stack(QWidget* box, int spacing)
{
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Members are initialised in the order the header declares them, so each box must stay declared
// before the layout that stack() installs on it.
InputChannelsCard::InputChannelsCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , rescan_(new PalomirButton(QStringLiteral("Rescan"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , advice_(new QWidget(this))
    , adviceLayout_(stack(advice_, kAdviceSpacing))
    , rowsBox_(new QWidget(this))
    , rowsLayout_(stack(rowsBox_, kSpacing))
    , warningsBox_(new QWidget(this))
    , warningsLayout_(stack(warningsBox_, kSpacing))
    , notice_(new DesktopVideoNotice(this))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("Input Channels"), this));
    header->addStretch(1);
    header->addWidget(rescan_);
    content->addLayout(header);
    content->addWidget(advice_);
    content->addWidget(rowsBox_);
    content->addWidget(warningsBox_);
    content->addWidget(notice_);
    connect(rescan_, &QAbstractButton::clicked, this, &InputChannelsCard::rescan);
    refresh();
}

void InputChannelsCard::rescan()
{
    state_.deckLinkWatch().rescan();
    // Copied after the rescan call; the other way round, the capture state would be given the list
    // from before it.
    state_.capture().devices.set(state_.deckLinkWatch().devices());
    state_.cameraInputs().refreshDevices();
}

void InputChannelsCard::refresh()
{
    const bool recording = state_.isoRecording().isRecording();
    rescan_->setEnabled(!recording);
    const auto offered = state_.channelSourcesControl().availableSources();
    const bool nothingToCapture = offered.empty();
    refreshAdvice(nothingToCapture);
    // With nothing on offer the count is forced to 0, so the rows go away even if the state still
    // asks for, say, 4 channels.
    refreshRows(nothingToCapture ? 0 : state_.capture().channelCount.get(), recording, offered);
    refreshWarnings(nothingToCapture ? std::vector<std::string> {} : InputNotices::cameraWarnings(state_));
    const auto noticeText = InputNotices::desktopVideoText(state_);
    if (noticeText)
        notice_->setText(QString::fromStdString(*noticeText));
    // Qt hides a widget when it is reparented, so the notice is moved first and its visibility set
    // last.
    placeNotice(nothingToCapture);
    notice_->setVisible(bool(noticeText));
}

void InputChannelsCard::refreshAdvice(bool shown)
{
    // Hiding the advice also empties it: the empty list makes setLines() delete its labels.
    setLines(adviceLayout_, advice_, adviceLines_,
             shown ? state_.channelStatus().inputAdvice() : std::vector<std::string> {}, Palette::faint());
    advice_->setVisible(shown);
}

void InputChannelsCard::refreshRows(int count, bool recording,
                                    const std::vector<ChannelLabels::AvailableSource>& offered)
{
    // A row's position is its channel index, so surplus rows are taken from the end. Deleting a
    // row also takes it out of the layout.
    while (int(rows_.size()) > count) {
        delete rows_.back();
        rows_.pop_back();
    }
    // Only rows that already existed are refreshed here: going from 2 rows to 4, rows 0 and 1 are
    // refreshed, then 2 and 3 are made.
    for (ChannelRow* row : rows_)
        row->refresh(offered);
    while (int(rows_.size()) < count) {
        rows_.push_back(new ChannelRow(state_, int(rows_.size()), rowsBox_));
        rowsLayout_->addWidget(rows_.back());
        // A child created under a visible parent starts hidden, so it is shown explicitly.
        rows_.back()->show();
    }
    for (ChannelRow* row : rows_)
        row->setEnabled(!recording);
    rowsBox_->setVisible(count > 0);
}

void InputChannelsCard::refreshWarnings(const std::vector<std::string>& texts)
{
    setLines(warningsLayout_, warningsBox_, warnings_, texts, Palette::warn());
    warningsBox_->setVisible(!texts.empty());
}

// The notice closes the advice when nothing can be captured, else the card.
void InputChannelsCard::placeNotice(bool inAdvice)
{
    QVBoxLayout* wanted = inAdvice ? adviceLayout_ : contentLayout();
    if (wanted->indexOf(notice_) >= 0)
        return;
    // Reparenting takes it out of the other stack.
    notice_->setParent(inAdvice ? advice_ : this);
    // Appending puts the notice last; advice lines added later are inserted by index and so stay
    // above it.
    wanted->addWidget(notice_);
}

// Matches the labels to the texts by position: with 3 labels and 1 text the last two labels are
// deleted and the first gets the text. The colour is applied only when a label is made, so each
// list needs the same colour on every call.
void InputChannelsCard::setLines(QVBoxLayout* layout, QWidget* parent, std::vector<QLabel*>& labels,
                                 const std::vector<std::string>& texts, const QColor& color)
{
    while (labels.size() > texts.size()) {
        delete labels.back();
        labels.pop_back();
    }
    while (labels.size() < texts.size()) {
        auto* line = new QLabel(parent);
        // Plain text keeps Qt from reading markup into a message that happens to contain tags.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setFont(Font::caption());
        QPalette tone = line->palette();
        tone.setColor(QPalette::WindowText, color);
        line->setPalette(tone);
        // Before the notice, when the notice sits in this stack.
        layout->insertWidget(int(labels.size()), line);
        line->show();
        labels.push_back(line);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString text = QString::fromStdString(texts[i]);
        if (labels[i]->text() != text)
            labels[i]->setText(text);
    }
}

std::vector<QString> InputChannelsCard::adviceLines() const
{
    std::vector<QString> lines;
    // Asks whether the advice would show if the card did, so the answer holds even while the card
    // itself is hidden.
    if (advice_->isVisibleTo(this))
        for (const QLabel* line : adviceLines_)
            lines.push_back(line->text());
    return lines;
}

// Needs no visibility check, because the box is hidden exactly when the list is empty.
std::vector<QString> InputChannelsCard::warnings() const
{
    std::vector<QString> lines;
    for (const QLabel* line : warnings_)
        lines.push_back(line->text());
    return lines;
}

} // namespace palomir
