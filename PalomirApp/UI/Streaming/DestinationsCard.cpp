/*
 * Keeps a header button and a list of rows in step with two sources: the destinations in the
 * streaming facet and the status map in the stream engine. A change signal from either runs the
 * same refresh(), which reads both afresh and passes one lock flag to the button and the rows. The
 * constructor calls refresh() last, once the widgets and connections exist, so the card is right
 * before the first signal.
 */
#include "UI/Streaming/DestinationsCard.h"

#include "Core/AppState.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>


namespace palomir {

// rows_ is built by dereferencing list_ and listLayout_, so both must stay declared before it.
DestinationsCard::DestinationsCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , engine_(state.streamEngine())
    , add_(new PalomirButton(QStringLiteral("Add"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , empty_(PlainLabel::make(QString::fromLatin1(kEmpty), Font::caption(), Palette::faint(), true, this))
    , list_(new QWidget(this))
    , listLayout_(new QVBoxLayout(list_))
    , rows_(*list_, *listLayout_)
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

void DestinationsCard::refresh()
{
    const bool locked = isLocked(engine_);
    add_->setEnabled(!locked);
    const auto& statuses = engine_.destinationStates();
    // A destination without an entry in the engine's map gets nullopt, which stays distinct from
    // an empty status text.
    const auto statusOf = [&statuses](const StreamDestination& destination) {
        const auto status = statuses.find(destination.id);
        return status == statuses.end() ? std::nullopt : std::optional<std::string>(status->second);
    };
    // Both callbacks pass the same status and lock, so a row just made and a row kept from before
    // show the same state.
    rows_.refresh(
        state_.streaming().destinations.get(),
        [&](const StreamDestination& destination, QWidget* list) {
            return new DestinationRow(state_, destination, statusOf(destination), locked, list);
        },
        [&](DestinationRow& row, const StreamDestination& destination) {
            row.setDestination(destination, statusOf(destination), locked);
        });
    // Read after the rows are updated, so the text and the list swap in one pass.
    empty_->setVisible(rows().empty());
    list_->setVisible(!rows().empty());
}

void DestinationsCard::add()
{
    // A closed sheet waits for deletion and does not count.
    if (adding_ && adding_->isVisible())
        return;
    // adding_ is a QPointer: it turns null once the closed sheet is deleted, so the test above
    // cannot reach a dead one.
    adding_ = new DestinationSheet(state_, std::nullopt, this);
    adding_->setAttribute(Qt::WA_DeleteOnClose);
    adding_->open();
}

} // namespace palomir
