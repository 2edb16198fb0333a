#include "UI/Shell/ContentView.h"

#include "Core/AppState.h"
#include "Core/ControllerActions.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"
#include "UI/Shared/Page.h"
#include "UI/Shell/CredentialPromptPresenter.h"
#include "UI/Shell/NetworkAddressNotice.h"
#include "UI/Shell/PageCatalogue.h"
#include "UI/Shell/PageHost.h"
#include "UI/Shell/RecordingStopNotice.h"
#include "UI/Shell/ShutDownNotice.h"
#include "UI/Shell/TopBar.h"
#include "UI/Shell/UncleanEndNotice.h"
#include "UI/Shell/UnreadableSettingsNotice.h"

#include <QPainter>
#include <QVBoxLayout>

namespace palomir {

namespace {
const PageHost::Placement kControlPlacement {QMargins(22, 26, 22, 20), ContentView::kMaximumPageWidth, false};
const PageHost::Placement kScrollingPlacement {QMargins(22, 26, 22, 60), ContentView::kMaximumPageWidth, true};
} // namespace

ContentView::ContentView(AppState& state, ControlRailWidths& railWidths, QWidget* parent)
    : ContentView(
        state, [&state, &railWidths](Tab tab) { return PageCatalogue::make(tab, state, railWidths); }, parent)
{
}

ContentView::ContentView(AppState& state, MakePage makePage, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , makePage_(std::move(makePage))
    , topBar_(new TopBar(state, this))
    , recordingStopNotice_(new RecordingStopNotice(state, this))
    , notice_(new NetworkAddressNotice(state, this))
    , settingsNotice_(new UnreadableSettingsNotice(state, this))
    , uncleanEndNotice_(new UncleanEndNotice(state, this))
    , shutDownNotice_(new ShutDownNotice(state, this))
    , pageHost_(new PageHost(this))
    , credentialPrompt_(new CredentialPromptPresenter(state, this))
    , shownTab_(state.settings().tab.get())
{
    // The window's text colour and tint, whatever the application's palette.
    setPalette(Style::palette());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(topBar_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColour = divider->palette();
    dividerColour.setColor(QPalette::Window, Palette::panel());
    divider->setPalette(dividerColour);
    stack->addWidget(divider);
    stack->addWidget(recordingStopNotice_);
    stack->addWidget(notice_);
    stack->addWidget(settingsNotice_);
    stack->addWidget(uncleanEndNotice_);
    stack->addWidget(shutDownNotice_);
    stack->addWidget(pageHost_, 1);
    // Sheets open over the page, below the top bar and its page navigation.
    SheetFrame::markPageArea(*pageHost_);
    showTab(shownTab_);
    connect(&state.settings(), &StateFacet::changed, this, &ContentView::followTab);
    // The core re-decides whether the keyboard may drive now that a camera is or is not selected;
    // repeating the same call for another change of the cameras is harmless.
    connect(&state.cameras(), &StateFacet::changed, this, &ContentView::setKeyboardDriving);
}

void ContentView::showTab(Tab tab)
{
    shownTab_ = tab;
    pageHost_->place(makePage_(tab), tab == Tab::control ? kControlPlacement : kScrollingPlacement);
}

void ContentView::followTab()
{
    const Tab tab = state_.settings().tab.get();
    if (tab == shownTab_)
        return;
    showTab(tab);
    setKeyboardDriving();
}

void ContentView::setKeyboardDriving()
{
    // The first show sets the source; until then the window has not asked for anything.
    if (!shownOnce_)
        return;
    state_.controllerActions().setKeyboardDriving(drivesKeyboard(shownTab_), "main");
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    setKeyboardDriving();
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir
