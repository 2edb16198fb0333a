/*
 * Builds the routing page once, then updates it from the application state whenever the routing,
 * capture or cameras facet changes. refresh reads the router state, address and recording
 * destinations and passes them to the header, the channel rows and the state area, which shows
 * either a message or the source tiles. The armed output links the two halves: arm stores it and
 * refreshes, which enables the tiles, and tap sends the route. The widgets must be built before
 * the first refresh, as it uses them without checks.
 */
#include "UI/Routing/RoutingView.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "UI/Design/Divider.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/StatusPill.h"
#include "UI/Routing/ChannelWiringRow.h"
#include "UI/Routing/SourceGrid.h"
#include "UI/Routing/SourceTile.h"
#include "UI/Routing/ThumbnailScanSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

RoutingView::RoutingView(AppState& state, QWidget* parent) : Page(parent), state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(buildHeader());
    column->addWidget(buildWiring());
    stateArea_ = new QVBoxLayout;
    stateArea_->setContentsMargins(0, 0, 0, 0);
    stateArea_->setSpacing(0);
    stateArea_->addWidget(buildSources());
    column->addLayout(stateArea_);
    column->addStretch(1);

    connect(&state_.routing(), &StateFacet::changed, this, &RoutingView::refresh);
    connect(&state_.capture(), &StateFacet::changed, this, &RoutingView::refresh);
    connect(&state_.cameras(), &StateFacet::changed, this, &RoutingView::refresh);
    refresh();
}

// sheet_ is a QPointer, so nothing is deleted if the sheet is already gone.
RoutingView::~RoutingView()
{
    // The sheet is window-modal on the page's window, which may outlive the page.
    delete sheet_;
}

QWidget* RoutingView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kHeaderSpacing);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(kTitleSpacing);
    titles->addWidget(PlainLabel::make(QStringLiteral("Routing"), Font::heroTitle(), Palette::text(), false, header));
    subtitle_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, header);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);
    populate_ = new PalomirButton(QStringLiteral("Populate thumbnails"), PalomirGhostButtonStyle {.compact = true}, header);
    connect(populate_, &QAbstractButton::clicked, this, &RoutingView::openScan);
    row->addWidget(populate_, 0, Qt::AlignVCenter);
    pill_ = new StatusPill(StatusPill::State::off, QStringLiteral("Offline"), header);
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* RoutingView::buildWiring()
{
    wiring_ = new QWidget(this);
    auto* section = new QVBoxLayout(wiring_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(kSectionSpacing);
    section->addWidget(new SectionTitle(QStringLiteral("Inputs"), wiring_));
    card_ = new PalomirCard(kCardPadding, kCardRadius, std::nullopt, wiring_);
    card_->contentLayout()->setSpacing(0);
    section->addWidget(card_);
    return wiring_;
}

QWidget* RoutingView::buildSources()
{
    sources_ = new QWidget(this);
    auto* section = new QVBoxLayout(sources_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(kSectionSpacing);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SectionTitle(QStringLiteral("Sources"), sources_));
    heading->addStretch(1);
    hint_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, sources_);
    heading->addWidget(hint_);
    section->addLayout(heading);
    scroll_ = new QScrollArea(sources_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the grid follow the viewport's width, from which it works out its columns.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    grid_ = new SourceGrid([this](int input) { tap(input); });
    grid_->setAutoFillBackground(false);
    scroll_->setWidget(grid_);
    section->addWidget(scroll_);
    return sources_;
}

QString RoutingView::subtitle(const VideohubState& router, const std::string& address)
{
    if (!router.connected)
        return QString::fromStdString(address);
    const std::string& name = router.friendlyName.empty() ? router.model : router.friendlyName;
    // arg fills in the literal before the name is put in front, so a percent sign in the name is
    // left alone. A router named Rack with 40 inputs and 20 outputs gives "Rack · 40 in, 20 out".
    return QString::fromStdString(name) + QStringLiteral(" \u00b7 %1 in, %2 out").arg(router.inputs.size()).arg(router.outputs.size());
}

void RoutingView::refresh()
{
    const VideohubState& router = state_.routing().routerState.get();
    const std::string& address = state_.routing().routerAddress.get();
    const std::vector<int> destinations = state_.routerConnection().recordDestinations();
    refreshHeader(router, address);
    refreshWiring(router, destinations);
    refreshStateArea(router, address, destinations);
}

void RoutingView::refreshHeader(const VideohubState& router, const std::string& address)
{
    const QString text = subtitle(router, address);
    if (subtitle_->text() != text)
        subtitle_->setText(text);
    populate_->setVisible(router.connected);
    pill_->setState(router.connected ? StatusPill::State::on : StatusPill::State::off);
    pill_->setLabel(router.connected ? QStringLiteral("Router online") : QStringLiteral("Offline"));
}

// Rebuilds the list only when the active channels or their order changed, but refreshes the rows
// either way. Going from channels 0 and 2 to 0, 1 and 2 keeps the two existing rows with their
// state, creates one for channel 1 and lays out row, divider, row, divider, row.
void RoutingView::refreshWiring(const VideohubState& router, const std::vector<int>& destinations)
{
    const std::vector<int> active = state_.channelStatus().activeChannels();
    wiring_->setVisible(!active.empty());
    if (active != rowOrder_) {
        QVBoxLayout* list = card_->contentLayout();
        // Deleting a layout item leaves its widget alive. That lets the rows survive the rebuild,
        // and it is why the dividers need a delete of their own, before the item that leads to
        // them goes.
        while (QLayoutItem* item = list->takeAt(0)) {
            if (auto* divider = qobject_cast<Divider*>(item->widget()))
                delete divider;
            delete item;
        }
        // The row and its map entry go together, so rows_ keeps no dangling pointer.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (std::find(active.begin(), active.end(), it->first) == active.end()) {
                delete it->second;
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
        for (const int channel : active) {
            if (!list->isEmpty())
                list->addWidget(new Divider(card_));
            // Adds a null entry for a new channel, which the test below then fills.
            auto& row = rows_[channel];
            if (!row)
                row = new ChannelWiringRow(state_, channel, [this](std::optional<int> output) { arm(output); }, card_);
            list->addWidget(row);
        }
        rowOrder_ = active;
    }
    const auto offered = state_.channelSourcesControl().availableSources();
    // Holds references to locals of this call, so a row must not keep it.
    const ChannelWiringRow::Inputs inputs {state_.capture().channelSources.get(), destinations, router, armed_, offered};
    for (const auto& [channel, row] : rows_)
        row->refresh(inputs);
}

// Returns the first obstacle in the order address, connection, destinations, or nothing when the
// sources can be shown. The order matters: with no address and no connection the page says "No
// router" instead of claiming to connect to an empty address.
std::optional<RoutingView::Message> RoutingView::message(const VideohubState& router, const std::string& address,
                                                         const std::vector<int>& destinations) const
{
    if (address.empty())
        return Message {QStringLiteral("No router"),
                        QString::fromUtf8("Enter the address of the Blackmagic Videohub that feeds your recorders in "
                                          "Settings. Palomir reads the patch and can change it; it never needs the "
                                          "router's own software running."),
                        Symbol::RectangleConnectedToLineBelow};
    if (!router.connected)
        return Message {QStringLiteral("Connecting to ") + QString::fromStdString(address) + QString::fromUtf8("\u2026"),
                        router.error ? QString::fromStdString(*router.error)
                                     : QString::fromUtf8("Palomir keeps trying. A router is rack equipment \u2014 a "
                                                         "reboot or a switch is normal, and the patch will come back "
                                                         "on its own."),
                        Symbol::AntennaRadiowavesLeftAndRight};
    if (destinations.empty())
        return Message {QStringLiteral("No recording destinations"),
                        QStringLiteral("Palomir looks for outputs labelled REC. This router has none, so choose which "
                                       "outputs feed your recorders in Settings."),
                        Symbol::QuestionmarkSquareDashed};
    return std::nullopt;
}

void RoutingView::refreshStateArea(const VideohubState& router, const std::string& address,
                                   const std::vector<int>& destinations)
{
    const auto wanted = message(router, address, destinations);
    // Title, text and symbol are all compared, so a changed router error rebuilds the view while
    // an ordinary refresh leaves it in place.
    if (wanted != shownMessage_) {
        delete empty_;
        empty_ = nullptr;
        if (wanted) {
            empty_ = new EmptyStateView(wanted->title, wanted->message, wanted->symbol, this);
            stateArea_->addWidget(empty_);
        }
        shownMessage_ = wanted;
    }
    sources_->setVisible(!wanted);
    // While a message is up the tiles keep their old content; they catch up on the next refresh
    // without one.
    if (!wanted)
        refreshSources(router, address);
}

void RoutingView::refreshSources(const VideohubState& router, const std::string& address)
{
    if (armed_) {
        hint_->setText(QStringLiteral("Click a source to feed ") + QString::fromStdString(router.outputLabel(*armed_)));
        PlainLabel::setColor(*hint_, Palette::accent());
    } else {
        hint_->setText(QStringLiteral("Choose a destination above first"));
        PlainLabel::setColor(*hint_, Palette::faint());
    }
    const int count = int(std::min<std::size_t>(router.inputs.size(), VideohubState::kMaxPorts));
    // Has to be taken before setInputCount, which makes the two counts equal.
    const bool countChanged = std::size_t(count) != grid_->tiles().size();
    grid_->setInputCount(count);
    // Stays empty when nothing is armed or the armed output has no routing entry. An empty
    // optional equals no input number, so no tile is then marked as current.
    std::optional<std::int64_t> current;
    if (armed_) {
        const auto entry = router.routing.find(*armed_);
        if (entry != router.routing.end())
            current = entry->second;
    }
    // This runs on every refresh; the label, current and thumbnail setters return early on an
    // unchanged value, which avoids needless repaints.
    for (SourceTile* tile : grid_->tiles()) {
        const int input = tile->input();
        tile->setLabel(QString::fromStdString(router.inputLabel(input)));
        tile->setCurrent(current == input);
        tile->setEnabled(armed_.has_value());
        tile->setThumbnail(PresetThumbnails::image(RouterThumbnailScan::thumbnailKey(address, input)));
    }
    // The height the grid needs depends on its tile count and its width; resizeEvent takes care of
    // the width.
    if (countChanged)
        fitSources();
}

void RoutingView::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    fitSources();
}

// Fixes the scroll area at the height the grid needs, up to the maximum: a grid needing 300 gets
// 300, one needing 700 gets 420 and scrolls.
void RoutingView::fitSources()
{
    const int height = std::min(grid_->heightForWidth(scroll_->width()), kSourcesMaximumHeight);
    // The minimum is tested too, because the layout may give the area this height without its
    // being fixed.
    if (scroll_->height() != height || scroll_->minimumHeight() != height)
        scroll_->setFixedHeight(height);
}

// There is one armed output for the whole page, so arming output 5 while 3 is armed switches over,
// and the refresh updates both rows.
void RoutingView::arm(std::optional<int> output)
{
    armed_ = output;
    refresh();
}

// Leaves armed_ set, so further clicks send other sources to the same output until it is disarmed.
void RoutingView::tap(int input)
{
    if (armed_)
        state_.routerConnection().route(*armed_, input);
}

// Defined here because turning the QPointer into a plain pointer needs the complete type, which
// the header only forward-declares.
ThumbnailScanSheet* RoutingView::scanSheet() const
{
    return sheet_;
}

// While a sheet exists a click does nothing. The QPointer turns null when the sheet is destroyed,
// and the next click can then create another.
void RoutingView::openScan()
{
    if (sheet_)
        return;
    sheet_ = new ThumbnailScanSheet(state_, window());
    sheet_->open();
}

} // namespace palomir
