/*
 * Shows one streaming destination as a row and passes on what the user does with it. The row draws
 * from a copy: setDestination() replaces the destination, status and lock, and refresh() redraws
 * from them. It listens to no state itself, so a change made elsewhere, such as a newly stored
 * key, shows only at the next refresh(). The switch and the removal go to the StreamingControl,
 * while editing is left to a DestinationSheet. Both windows are held by guarded pointers, which
 * turn null once the window is deleted.
 */
#include "UI/Streaming/DestinationRow.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Switch.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

DestinationRow::DestinationRow(AppState& state, StreamDestination destination, std::optional<std::string> status,
                               bool locked, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , destination_(std::move(destination))
    , engineStatus_(std::move(status))
    , locked_(locked)
    , switch_(new Switch(this))
    , name_(PlainLabel::make(QString(), Font::body(), Palette::text(), false, this))
    , url_(new ElidedLabel(Font::caption(), Palette::faint(), this))
    , status_(PlainLabel::make(QString(), Font::caption(), Palette::warn(), true, this))
    , edit_(SymbolButton::rowAction(Symbol::Pencil, kSymbolSize, kButtonSide,
                                    QStringLiteral("Change the address or the stream key"), this))
    , remove_(SymbolButton::rowAction(Symbol::Trash, kSymbolSize, kButtonSide,
                                      QStringLiteral("Remove this destination"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    row->setSpacing(kSpacing);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(kTextSpacing);
    text->addWidget(name_);
    text->addWidget(url_);
    // The text gives up width first: the address shortens, the status keeps its lines.
    row->addLayout(text, 1);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // This is the upper bound; refresh() sets the lower one to the text's own width plus the
    // slack, up to the same limit. A text 80 wide gets 82, and one 300 wide gets 150 and wraps.
    status_->setMaximumWidth(kStatusWidth);
    row->addWidget(status_, 0, Qt::AlignVCenter | Qt::AlignRight);
    row->addWidget(edit_, 0, Qt::AlignVCenter);
    row->addWidget(remove_, 0, Qt::AlignVCenter);

    connect(switch_, &Switch::toggled, this, &DestinationRow::setEnabledByUser);
    connect(edit_, &QAbstractButton::clicked, this, &DestinationRow::edit);
    connect(remove_, &QAbstractButton::clicked, this, &DestinationRow::confirmRemoval);
    refresh();
}

// All three values are replaced before the one refresh(), so old and new are never drawn together.
// An editor sheet already open keeps the copy it was given.
void DestinationRow::setDestination(StreamDestination destination, std::optional<std::string> status, bool locked)
{
    destination_ = std::move(destination);
    engineStatus_ = std::move(status);
    locked_ = locked;
    refresh();
}

void DestinationRow::refresh()
{
    switch_->setOn(destination_.isEnabled);
    const QString name = QString::fromStdString(destination_.name);
    name_->setText(name);
    url_->setFullText(QString::fromStdString(destination_.url));
    // The destination's name is part of both accessible names, so a screen reader can tell one
    // row's buttons from the next row's.
    edit_->setAccessibleName(QStringLiteral("Edit ") + name);
    remove_->setAccessibleName(QStringLiteral("Remove ") + name);
    for (QWidget* control : std::initializer_list<QWidget*> {switch_, edit_, remove_})
        control->setEnabled(!locked_);

    const bool keyed = state_.streaming().destinationsWithKeys.get().contains(destination_.id);
    // An engine status goes before a missing key, so "No key" appears only without one. Only the
    // exact text kLive gets the good colour; any other status is drawn as a warning.
    if (engineStatus_) {
        status_->setText(QString::fromStdString(*engineStatus_));
        PlainLabel::setColor(*status_, *engineStatus_ == StreamEngine::kLive ? Palette::ok() : Palette::warn());
    } else {
        status_->setText(keyed ? QString() : QString::fromLatin1(kNoKey));
        PlainLabel::setColor(*status_, Palette::warn());
    }
    // A text that fits stays on one line; a longer one wraps within the status width.
    status_->setMinimumWidth(
        std::min(kStatusWidth, status_->fontMetrics().horizontalAdvance(status_->text()) + kStatusSlack));
    status_->setVisible(engineStatus_ || !keyed);
}

// Written back to the first entry of this id in the list as it is now; nothing when it has gone.
void DestinationRow::setEnabledByUser(bool on)
{
    // This is a copy of the whole list, changed and handed back whole. Only isEnabled is touched,
    // so a name or address newer than this row's own copy is not overwritten.
    auto destinations = state_.streaming().destinations.get();
    const auto entry = std::find_if(destinations.begin(), destinations.end(),
                                    [this](const StreamDestination& listed) { return listed.id == destination_.id; });
    if (entry == destinations.end())
        return;
    entry->isEnabled = on;
    state_.streamingControl().setDestinations(std::move(destinations));
}

void DestinationRow::confirmRemoval()
{
    // A closed one waits for deletion and does not count.
    if (confirmation_ && confirmation_->isVisible())
        return;
    const QString title = QStringLiteral("Remove ") + QString::fromStdString(destination_.name) + QLatin1Char('?');
    // The title is fixed now, but the callback reads destination_ when it runs, so a
    // setDestination() in between changes what is passed on for removal.
    confirmation_ = DestructiveConfirmation::ask(this, title, QString::fromLatin1(kRemovalMessage),
                                                 QStringLiteral("Remove Destination"),
                                                 [this] { state_.streamingControl().removeDestination(destination_); });
}

void DestinationRow::edit()
{
    // Visibility is tested as well as the pointer, so a closed sheet still waiting for deletion
    // does not block a new one.
    if (sheet_ && sheet_->isVisible())
        return;
    // open() returns at once and nobody waits here for a result, so the sheet has to delete itself
    // on closing.
    sheet_ = new DestinationSheet(state_, destination_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace palomir
