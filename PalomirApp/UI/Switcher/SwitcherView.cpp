#include "UI/Switcher/SwitcherView.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelStatus.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "UI/Design/AskedHeight.h"
#include "UI/Design/ElidedComboBox.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Shared/SwitcherHotkeys.h"
#include "UI/Switcher/AdaptiveGrid.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/ChromaKeyCard.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SlotGrid.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/WholeSecondSlider.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

// A label as a menu item's text: "&" would be read as a mnemonic.
QString menuText(const std::string& label)
{
    return QString::fromStdString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString keyHelp(const char* lead, char32_t key)
{
    return QString::fromLatin1(lead) + QString::fromUcs4(&key, 1).toUpper() + QLatin1Char(')');
}

} // namespace

SwitcherView::SwitcherView(AppState& state, SwitcherHotkeys* hotkeys, QWidget* parent)
    : QWidget(parent), state_(state), hotkeys_(hotkeys)
{
    fitting_.setSingleShot(true);
    fitting_.setInterval(0);
    connect(&fitting_, &QTimer::timeout, this, &SwitcherView::fitMonitorsNow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(makeMonitors());
    sourceRow_ = makeSourceRow();
    column->addWidget(sourceRow_);
    slideRow_ = makeSlideRow();
    column->addWidget(slideRow_);
    chromaArea_ = new QWidget(this);
    new QVBoxLayout(chromaArea_);
    chromaArea_->layout()->setContentsMargins(0, 0, 0, 0);
    chromaArea_->layout()->addWidget(new ChromaKeyCard(state_, chromaArea_));
    column->addWidget(chromaArea_);

    connect(&state.switcher(), &StateFacet::changed, this, &SwitcherView::refresh);
    connect(&state.capture(), &StateFacet::changed, this, &SwitcherView::refresh);
    connect(&state.settings(), &StateFacet::changed, this, &SwitcherView::refresh);
    refresh();
}

QWidget* SwitcherView::makeMonitors()
{
    monitors_ = new QWidget(this);
    monitors_->installEventFilter(this);
    previewPane_ = new MonitorPane(state_.canvasPreview(), MonitorPane::preview(), monitors_);
    programmePane_ = new MonitorPane(state_.canvasProgram(), MonitorPane::programme(), monitors_);
    meter_ = new ProgramMeter(state_);
    programmePane_->setMeter(meter_);

    takeControls_ = new QWidget(monitors_);
    cut_ = new PalomirButton(QStringLiteral("Cut"), PalomirPrimaryButtonStyle {false, Palette::live()}, takeControls_);
    auto_ = new PalomirButton(QStringLiteral("Auto"), PalomirGhostButtonStyle {false, Palette::text()}, takeControls_);
    slider_ = new WholeSecondSlider(kShortestTransition, kLongestTransition, takeControls_);
    // One row, the duration beside the buttons: under a preview fitted to a short window the take
    // controls must stay as short as the buttons.
    auto* take = new QHBoxLayout(takeControls_);
    take->setContentsMargins(0, 0, 0, 0);
    take->setSpacing(kTakeSpacing);
    take->addWidget(cut_, 0, Qt::AlignVCenter);
    take->addWidget(auto_, 0, Qt::AlignVCenter);
    take->addSpacing(kTakeSpacing);
    take->addWidget(slider_, 1, Qt::AlignVCenter);
    connect(cut_, &QAbstractButton::clicked, this, [this] { state_.switcherOperations().cutToPreview(); });
    connect(auto_, &QAbstractButton::clicked, this, [this] { state_.switcherOperations().autoTake(); });
    connect(slider_, &WholeSecondSlider::chosen, this,
            [this](double seconds) { state_.switcherOperations().setTransitionSeconds(seconds); });
    noticeArea_ = new QWidget(monitors_);
    auto* notices = new QVBoxLayout(noticeArea_);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(kSpacing);
    notices->setAlignment(Qt::AlignTop);
    return monitors_;
}

QWidget* SwitcherView::makeSourceRow()
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(kHeaderSpacing);
    header->addWidget(new SectionTitle(QStringLiteral("Sources"), row), 0, Qt::AlignVCenter);
    mainSource_ = new ElidedComboBox(row);
    mainSource_->setAccessibleName(QStringLiteral("Main source"));
    mainSource_->setFixedWidth(kMainSourceWidth);
    connect(mainSource_, &QComboBox::activated, this, [this](int index) {
        const int channel = mainSource_->itemData(index).toInt();
        if (channel >= 0)
            state_.switcherOperations().setMainChannel(channel);
    });
    header->addWidget(mainSource_, 0, Qt::AlignVCenter);
    addSource_ = new QToolButton(row);
    addSource_->setText(QStringLiteral("Add source"));
    addSource_->setAutoRaise(true);
    addSource_->setPopupMode(QToolButton::InstantPopup);
    addSource_->setFixedWidth(kAddSourceWidth);
    addSource_->setMenu(new QMenu(addSource_));
    header->addWidget(addSource_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(PlainLabel::make(QStringLiteral("Click to line up in preview"), Font::caption(), Palette::faint(),
                                       false, row),
                      0, Qt::AlignVCenter);
    column->addLayout(header);
    sourceGrid_ = new AdaptiveGrid(kSourceColumnWidth, kSourceGridSpacing, row);
    // Every source in view beside the monitors and the first slide row: at the smallest window
    // eight inputs and black would otherwise wrap to a second row and push the slides out.
    sourceGrid_->keepOneRowDownTo(kNarrowestSourceColumn);
    // The monitors take the height the source row leaves: a row that grows or shrinks asks this
    // view for a layout, which refits them (event()).
    column->addWidget(sourceGrid_);
    return row;
}

QWidget* SwitcherView::makeSlideRow()
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    // The explanation sits in the header, as the source row's hint does: a line of its own would
    // push the lower thirds' controls below a short window.
    auto* header = new QHBoxLayout;
    header->setSpacing(kHeaderSpacing);
    header->addWidget(new SectionTitle(QStringLiteral("Slides and lower thirds"), row), 0, Qt::AlignVCenter);
    header->addWidget(
        PlainLabel::make(QStringLiteral("A holding slide replaces the programme; a lower third sits over it."),
                         Font::caption(), Palette::faint(), false, row),
        0, Qt::AlignVCenter);
    header->addStretch(1);
    addSlot_ = new PalomirButton(QStringLiteral("Add slot"), PalomirGhostButtonStyle {true, Palette::text()}, row);
    connect(addSlot_, &QAbstractButton::clicked, this, [this] { state_.switcherOperations().addMediaSlot(); });
    header->addWidget(addSlot_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    slotArea_ = new QWidget(row);
    new QVBoxLayout(slotArea_);
    slotArea_->layout()->setContentsMargins(0, 0, 0, 0);
    slotGrid_ = new SlotGrid(state_, slotArea_);
    slotArea_->layout()->addWidget(slotGrid_);
    column->addWidget(slotArea_);
    return row;
}

void SwitcherView::appear()
{
    state_.switcherOperations().seedSwitcherIfNeeded();
    state_.programmeFrameLoop().startCanvas();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
    if (hotkeys_)
        hotkeys_->setScope(SwitcherHotkeys::Scope::full);
    state_.cameraInputs().requestAccessIfNeeded();
    previewPane_->surface().refresh();
    programmePane_->surface().refresh();
    refresh();
}

void SwitcherView::leave()
{
    state_.programmeFrameLoop().stopCanvas();
    if (hotkeys_)
        hotkeys_->setScope(state_.programmeFrameLoop().isOnAir() ? SwitcherHotkeys::Scope::takeKeysOnly
                                                                 : SwitcherHotkeys::Scope::none);
}

void SwitcherView::setViewportHeight(int height)
{
    if (height == viewportHeight_)
        return;
    viewportHeight_ = height;
    fitMonitors();
}

QString SwitcherView::previewCaption(AppState& state)
{
    const Source preview = state.compositor().preview;
    QString caption = QString::fromStdString(state.channelStatus().sourceLabel(preview));
    if (preview.kind != Source::Kind::slot)
        return caption;
    const auto& mediaSlots = state.switcher().mediaSlots.get();
    const auto slot = std::find_if(mediaSlots.begin(), mediaSlots.end(),
                                   [&](const MediaSlot& s) { return s.index == preview.index; });
    if (slot != mediaSlots.end() && slot->role == MediaSlot::Role::overlay)
        caption += QStringLiteral(" over programme");
    return caption;
}

// Slides and black are pictures of our own: only a channel's pictures stop.
QString SwitcherView::pictureMark(const Source& source) const
{
    if (source.kind != Source::Kind::channel)
        return {};
    const auto mark = state_.channelStatus().pictureMark(int(source.index));
    return mark ? QString::fromStdString(*mark) : QString();
}

SourceButton* SwitcherView::sourceButton(const Source& source) const
{
    const auto found = sourceButtons_.find({source.kind, source.index});
    return found == sourceButtons_.end() ? nullptr : found->second;
}

void SwitcherView::refresh()
{
    const auto& compositor = state_.compositor();
    previewPane_->setCaption(previewCaption(state_), TallyWords::of(compositor.preview == compositor.program, true));
    // What the programme monitor shows is on air by definition.
    programmePane_->setCaption(QString::fromStdString(state_.channelStatus().sourceLabel(compositor.program)),
                               Tally::onAir);
    previewPane_->setMark(pictureMark(compositor.preview));
    programmePane_->setMark(pictureMark(compositor.program));
    refreshTakeControls();
    refreshMainSource();
    refreshAddSource();
    refreshSources();
}

void SwitcherView::refreshTakeControls()
{
    const QString cutHelp = keyHelp("Switch instantly (Ctrl+", state_.switcherKeys().cutKeyEquivalent());
    if (cut_->toolTip() != cutHelp)
        cut_->setToolTip(cutHelp);
    const QString autoHelp =
        keyHelp("Dissolve over the set duration (Ctrl+", state_.switcherKeys().autoKeyEquivalent());
    if (auto_->toolTip() != autoHelp)
        auto_->setToolTip(autoHelp);
    slider_->setValue(state_.switcherOperations().transitionSeconds());
}

void SwitcherView::refreshMainSource()
{
    QStringList texts {QStringLiteral("None")};
    QList<int> values {-1};
    for (int channel : state_.channelStatus().activeChannels()) {
        texts << QStringLiteral("Main: ")
                + QString::fromStdString(state_.channelStatus().sourceLabel(Source::channel(channel)));
        values << channel;
    }
    const auto& channels = state_.switcher().switcherChannels.get();
    const int selected = values.indexOf(channels.empty() ? -1 : channels.front());
    QSignalBlocker blocker(mainSource_);
    bool same = mainSource_->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = mainSource_->itemText(i) == texts[i] && mainSource_->itemData(i).toInt() == values[i];
    if (!same) {
        mainSource_->clear();
        for (int i = 0; i < texts.size(); ++i)
            mainSource_->addItem(texts[i], values[i]);
    }
    if (mainSource_->currentIndex() != selected)
        mainSource_->setCurrentIndex(selected);
}

void SwitcherView::refreshAddSource()
{
    std::vector<std::pair<int, QString>> entries;
    for (int channel : state_.channelStatus().availableChannels())
        entries.emplace_back(channel, menuText(state_.channelStatus().sourceLabel(Source::channel(channel))));
    addSource_->setVisible(!entries.empty());
    // Rebuilt only when it changed, so an open menu survives the state's other notices.
    if (entries == addSourceEntries_)
        return;
    addSourceEntries_ = entries;
    QMenu* menu = addSource_->menu();
    menu->clear();
    for (const auto& entry : entries)
        connect(menu->addAction(entry.second), &QAction::triggered, this,
                [this, channel = entry.first] { state_.switcherOperations().addSwitcherChannel(channel); });
}

void SwitcherView::refreshSources()
{
    const auto sources = state_.switcherOperations().switcherSources();
    const auto& compositor = state_.compositor();
    std::map<SourceKey, SourceButton*> kept;
    std::vector<QWidget*> ordered;
    for (const Source& source : sources) {
        const SourceKey key {source.kind, source.index};
        SourceButton* button = sourceButton(source);
        if (!button) {
            button = new SourceButton(state_, source, sourceGrid_);
            connect(button, &QAbstractButton::clicked, this, [this, source] { lineUp(source); });
        }
        button->setLabel(QString::fromStdString(state_.channelStatus().sourceLabel(source)));
        button->setBuses(compositor.program == source, compositor.preview == source);
        button->setMark(pictureMark(source));
        if (source.kind == Source::Kind::channel)
            button->setRemove([this, channel = int(source.index)] {
                state_.switcherOperations().removeSwitcherChannel(channel);
            });
        else
            button->setRemove(nullptr);
        kept[key] = button;
        ordered.push_back(button);
    }
    for (auto& [key, button] : sourceButtons_)
        if (!kept.count(key))
            button->deleteLater();
    sourceButtons_ = std::move(kept);
    sourceGrid_->setItems(std::move(ordered));
}

// Only to preview: nothing reaches the programme before a take.
void SwitcherView::lineUp(const Source& source)
{
    state_.switcherOperations().setPreview(source);
    state_.atemPanelGlue().publishAtemState(false);
}

// The rows below the monitors settle with the view's own layout and size; what lies above them,
// with its place in the page.
bool SwitcherView::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        fitMonitors();
    return QWidget::event(event);
}

void SwitcherView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchPlaceOnPage();
}

void SwitcherView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitMonitors();
}

void SwitcherView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitMonitors();
}

// From the top of the scrolled page to the monitors, and from their foot to the first slide row's
// take controls: what must show beside them. Neither depends on the monitors' own height.
int SwitcherView::otherRowsInView() const
{
    const QWidget* page = scrolledPage();
    const int above = page ? monitors_->mapTo(page, QPoint(0, 0)).y() : 0;
    return above + rowsBelowMonitors();
}

// The source row at the height it asks for this width, not where it sits: while the page settles
// the view can be squeezed or stretched to an earlier height, and rows measured in place would make
// each fit creep a step from the last. Inside the slide row nothing is squeezed.
int SwitcherView::rowsBelowMonitors() const
{
    const int sourceRow = askedHeight(*sourceRow_, width());
    const int reach = slotGrid_->mapTo(slideRow_, QPoint(0, slotGrid_->firstRowReach())).y();
    // From the monitors' last pixel row.
    return 1 + kSpacing + sourceRow + kSpacing + reach;
}

const QWidget* SwitcherView::scrolledPage() const
{
    for (const QWidget* widget = this; widget->parentWidget(); widget = widget->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()->parentWidget());
        if (area && widget->parentWidget() == area->viewport())
            return widget;
    }
    return nullptr;
}

// A line shown above the switcher (a stream failure, a live incident) moves the widgets holding it
// down the page, not the view within its parent: the monitors are refitted at their moves too.
void SwitcherView::watchPlaceOnPage()
{
    for (const QPointer<QWidget>& ancestor : ancestors_)
        if (ancestor)
            ancestor->removeEventFilter(this);
    ancestors_.clear();
    const QWidget* page = scrolledPage();
    if (!page)
        return;
    for (QWidget* widget = parentWidget(); widget != page; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        ancestors_.emplace_back(widget);
    }
}

bool SwitcherView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == monitors_ && event->type() == QEvent::Resize)
        placeMonitors();
    else if (watched != monitors_ && event->type() == QEvent::Move)
        fitMonitors();
    return QWidget::eventFilter(watched, event);
}

// Changes of size and place come in bursts while the page's layouts settle: one fit once they
// have run serves them all, with the view's place on the page where they left it.
void SwitcherView::fitMonitors()
{
    fitting_.start();
}

void SwitcherView::fitMonitorsNow()
{
    geometry_ = SwitcherGeometry::fit(width(), SwitcherGeometry::heightCap(viewportHeight_, otherRowsInView()));
    const int height = int(std::round(geometry_.block.height()));
    if (monitors_->minimumHeight() != height || monitors_->maximumHeight() != height)
        monitors_->setFixedHeight(height);
    placeMonitors();
}

// Within the height the monitors have: the rows around them may not have settled to the height
// just fitted, and panes placed for another height would be cut off by the rows below.
void SwitcherView::placeMonitors()
{
    geometry_ = SwitcherGeometry::fit(monitors_->width(), monitors_->height());
    // Whole pixels inside the monitors' own: a pane's fractional edge rounded outwards would reach
    // a pixel past them.
    previewPane_->setGeometry(geometry_.previewPane.toAlignedRect() & monitors_->rect());
    programmePane_->setGeometry(geometry_.programmePane.toAlignedRect() & monitors_->rect());
    const QRectF column = geometry_.previewColumn;
    const int top = int(std::round(geometry_.previewPane.bottom())) + kPreviewColumnSpacing;
    takeControls_->setGeometry(int(column.left()), top, int(column.width()), takeControls_->sizeHint().height());
    noticeArea_->setGeometry(geometry_.notices.toAlignedRect() & monitors_->rect());
}

} // namespace palomir
