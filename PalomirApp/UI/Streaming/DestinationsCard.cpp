#include "UI/Streaming/DestinationsCard.h"

#include "Core/AppState.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Streaming/DestinationRow.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

DestinationsCard::DestinationsCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , engine_(state.streamEngine())
    , add_(new PalomirButton(QStringLiteral("Add"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , empty_(PlainLabel::make(QString::fromLatin1(kEmpty), Font::caption(), Palette::faint(), true, this))
    , list_(new QWidget(this))
    , listLayout_(new QVBoxLayout(list_))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(
        PlainLabel::make(QStringLiteral("Destinations"), Font::cardTitle(), Palette::text(), false, this));
    header->addStretch(1);
    header->addWidget(add_);
    content->addLayout(header);
    empty_->setContentsMargins(0, kEmptyGap, 0, 0);
    content->addWidget(empty_);
    listLayout_->setContentsMargins(0, kListGap, 0, 0);
    listLayout_->setSpacing(0);
    content->addWidget(list_);

    connect(add_, &QAbstractButton::clicked, this, &DestinationsCard::add);
    connect(&engine_, &StreamEngine::changed, this, &DestinationsCard::refresh);
    connect(&state.streaming(), &StateFacet::changed, this, &DestinationsCard::refresh);
    refresh();
}

bool DestinationsCard::isLocked(const StreamEngine& engine)
{
    const auto kind = engine.state().kind;
    return kind == StreamEngine::State::Kind::connecting || kind == StreamEngine::State::Kind::live
        || kind == StreamEngine::State::Kind::stopping;
}

// Rows are matched by id, the n-th row of an id to the n-th destination of it (a hand-edited file
// may repeat an id); rows of ids that left go after their own signal handlers have returned.
void DestinationsCard::refresh()
{
    const bool locked = isLocked(engine_);
    add_->setEnabled(!locked);
    const auto& destinations = state_.streaming().destinations.get();
    const auto& statuses = engine_.destinationStates();
    std::vector<DestinationRow*> unused = rows_;
    std::vector<DestinationRow*> ordered;
    ordered.reserve(destinations.size());
    for (const StreamDestination& destination : destinations) {
        const auto status = statuses.find(destination.id);
        std::optional<std::string> text;
        if (status != statuses.end())
            text = status->second;
        const auto found = std::find_if(unused.begin(), unused.end(), [&](const DestinationRow* row) {
            return row->destination().id == destination.id;
        });
        if (found == unused.end()) {
            ordered.push_back(new DestinationRow(state_, destination, std::move(text), locked, list_));
            continue;
        }
        (*found)->setDestination(destination, std::move(text), locked);
        ordered.push_back(*found);
        unused.erase(found);
    }
    for (DestinationRow* row : unused) {
        row->hide();
        row->deleteLater();
    }
    const bool reordered = ordered != rows_;
    rows_ = std::move(ordered);
    if (reordered)
        placeRows();
    empty_->setVisible(rows_.empty());
    list_->setVisible(!rows_.empty());
}

void DestinationsCard::placeRows()
{
    for (QWidget* line : dividers_)
        delete line;
    dividers_.clear();
    while (listLayout_->count() > 0)
        delete listLayout_->takeAt(0);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        listLayout_->addWidget(rows_[index]);
        rows_[index]->show();
        // No line under the last destination, nor under any row of its id.
        if (rows_[index]->destination().id == rows_.back()->destination().id)
            continue;
        dividers_.push_back(new Divider(list_));
        listLayout_->addWidget(dividers_.back());
        dividers_.back()->show();
    }
}

void DestinationsCard::add()
{
    // A closed sheet waits for deletion and does not count.
    if (adding_ && adding_->isVisible())
        return;
    adding_ = new DestinationSheet(state_, std::nullopt, this);
    adding_->setAttribute(Qt::WA_DeleteOnClose);
    adding_->open();
}

} // namespace palomir
