/*
 * Shows the router's state and sends the operator's changes to it, keeping little of its own.
 * Edits, connects and ticks go out through routerConnection(); what the card displays comes back
 * from the routing and capture facets, whose changed signals both run refresh(). That method
 * redraws the whole card from the state each time, with RouterCardRules supplying the sentences
 * and deciding which boxes are ticked. The card itself remembers only the check boxes and the
 * labels they were built from, so that it can tell when the list must be remade.
 */
#include "UI/Settings/RouterCard.h"

#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Style.h"
#include "UI/Design/SymbolView.h"
#include "UI/Settings/RouterCardRules.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace palomir {

namespace {

// A checkbox turns "&" into a mnemonic; a router label is shown as it stands.
QString checkboxText(const std::string& text)
{
    // "A&B" becomes "A&&B", which the check box draws as "A&B" again.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

RouterCard::RouterCard(AppState& state, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , address_(new QLineEdit)
    , connect_(ghostButton(QStringLiteral("Connect")))
    , dot_(new SymbolView(Symbol::CircleFill, kDotSize, Palette::faint()))
    , summary_(PlainLabel::make(QString(), Font::caption(), Palette::muted(), true))
{
    addRow(title(QStringLiteral("Router")));
    addRow(explanation(
               QStringLiteral("The Videohub feeding the recorders. Palomir reads its routing and can change it.")),
           kExplanationTop);

    palomirField(address_);
    address_->setPlaceholderText(QStringLiteral("Address"));
    address_->setAccessibleName(QStringLiteral("Router address"));
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(kAddressSpacing);
    addressRow->addWidget(address_, 1);
    addressRow->addWidget(connect_);
    addRow(addressRow, kAddressTop);
    // textEdited reports typing only, not setText(), so refresh() can write the field without
    // storing the address a second time.
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.routerConnection().setRouterAddress(text.toStdString()); });
    // Neither way of connecting passes the address along: each keystroke has already stored it.
    connect(address_, &QLineEdit::returnPressed, this, [this] { state_.routerConnection().connectRouter(); });
    connect(connect_, &QAbstractButton::clicked, this, [this] { state_.routerConnection().connectRouter(); });

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(kStatusSpacing);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(summary_, 1, Qt::AlignVCenter);
    addRow(statusRow, kStatusTop);

    // This also sets destinationsExplanation_, outputList_ and warning_, which have no value
    // before it and which refresh() uses once the router is connected. It must therefore come
    // before the first refresh().
    destinations_ = makeDestinations();
    addRow(destinations_);

    connect(&state_.routing(), &StateFacet::changed, this, &RouterCard::refresh);
    // The channel count appears in the explanation and decides the overflow warning, so a capture
    // change needs a redraw as well.
    connect(&state_.capture(), &StateFacet::changed, this, &RouterCard::refresh);
    // The signals report later changes only; this call fills the card with the state as it is now.
    refresh();
}

QWidget* RouterCard::makeDestinations()
{
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionDivider());
    column->addWidget(PlainLabel::make(QStringLiteral("Recording destinations"), Font::label(), Palette::text()));
    column->addSpacing(kDestinationsExplanationTop);
    destinationsExplanation_ = explanation(QString());
    column->addWidget(destinationsExplanation_);
    column->addSpacing(kListTop);

    auto* list = new QWidget;
    outputList_ = new QVBoxLayout(list);
    // A check box leaves its contents margins out of its size, so the rows' padding is the list's.
    outputList_->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    // Two neighbouring rows share this gap, 1 for each, which matches the padding of 1 at the
    // list's two ends.
    outputList_->setSpacing(2 * kRowPadding);
    // A list shorter than the 150-high scroll area keeps its rows together at the top instead of
    // spreading them out.
    outputList_->setAlignment(Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(kListHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scroll);

    column->addSpacing(kWarningTop);
    warning_ = PlainLabel::make(QString(), Font::caption(), Palette::warn(), true);
    column->addWidget(warning_);
    return section;
}

void RouterCard::refresh()
{
    const std::string& address = state_.routing().routerAddress.get();
    // Setting the text moves the cursor to the end, so a field that already holds the stored
    // address is left alone while the operator edits in the middle of it.
    if (address_->text().toStdString() != address)
        address_->setText(QString::fromStdString(address));
    const VideohubState& router = state_.routing().routerState.get();
    const std::vector<int> inUse = state_.routerConnection().recordDestinations();
    connect_->setText(router.connected ? QStringLiteral("Reconnect") : QStringLiteral("Connect"));
    dot_->setColor(router.connected ? Palette::ok() : Palette::faint());
    summary_->setText(QString::fromStdString(RouterCardRules::summary(address, router, inUse.size())));

    destinations_->setVisible(router.connected);
    // The hidden section keeps its old rows and texts; the next refresh with a connected router
    // brings them up to date before anything else relies on them.
    if (!router.connected)
        return;
    const std::vector<int>& handPicked = state_.routing().routerRecordOutputs.get();
    const int channels = state_.capture().channelCount.get();
    destinationsExplanation_->setText(
        handPicked.empty()
            ? QStringLiteral("Detected from the labels: the first %1, one per channel. Tick to choose them yourself.")
                  .arg(channels)
            : QStringLiteral("Chosen by hand. Untick them all to go back to detecting from the labels."));
    // Rows are remade only when the labels differ, so a refresh that follows a tick leaves the
    // clicked box in place.
    if (listedLabels_ != router.outputs)
        rebuildOutputs(router.outputs);
    // A box's position in boxes_ is its output index, from 0. The ticks are set from the state
    // even for the box just clicked, so the list shows what was stored.
    for (std::size_t output = 0; output < boxes_.size(); ++output)
        boxes_[output]->setChecked(RouterCardRules::ticked(handPicked, inUse, static_cast<int>(output)));
    const auto warning = RouterCardRules::overflowWarning(handPicked, channels, inUse);
    warning_->setVisible(warning.has_value());
    warning_->setText(QString::fromStdString(warning.value_or("")));
}

void RouterCard::rebuildOutputs(const std::vector<std::string>& labels)
{
    // Deleting a box also takes it out of the layout; the pointers left in boxes_ are dropped
    // right after, before new ones are added.
    for (QCheckBox* box : boxes_)
        delete box;
    boxes_.clear();
    const VideohubState& router = state_.routing().routerState.get();
    for (std::size_t output = 0; output < labels.size(); ++output) {
        const int index = static_cast<int>(output);
        auto* box = new QCheckBox(checkboxText(RouterCardRules::outputRow(index, router.outputLabel(index))));
        box->setFont(Font::caption());
        // clicked comes from the operator and not from setChecked(), so the ticks refresh() sets
        // do not come back here as edits.
        connect(box, &QCheckBox::clicked, this, [this, index](bool on) { tick(index, on); });
        outputList_->addWidget(box);
        boxes_.push_back(box);
    }
    listedLabels_ = labels;
}

void RouterCard::tick(int output, bool on)
{
    // The outputs in use are passed too, because with nothing picked by hand they are the list the
    // tick starts from.
    state_.routerConnection().setRouterRecordOutputs(RouterCardRules::afterTick(
        state_.routing().routerRecordOutputs.get(), state_.routerConnection().recordDestinations(), output, on));
}

} // namespace palomir
