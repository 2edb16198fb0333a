#include "UI/Shell/ControlWindowView.h"

#include "Core/AppState.h"
#include "Core/ControllerActions.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"
#include "UI/Shell/PageCatalogue.h"
#include "UI/Shell/PageHost.h"

#include <QHideEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace palomir {

namespace {
const char* const kKeyboardSource = "controlWindow";
const PageHost::Placement kControlWindowPlacement {QMargins(22, 20, 22, 20), std::nullopt, false};
} // namespace

ControlWindowView::ControlWindowView(AppState& state, ControlRailWidths& railWidths, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , pageHost_(new PageHost(this))
{
    // The window's text colour and tint, whatever the application's palette.
    setPalette(Style::palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageHost_);
    pageHost_->place(PageCatalogue::make(ContentTabs::Tab::control, state, railWidths), kControlWindowPlacement);
    // Asked again whenever the selection may have changed, so the core re-decides; repeating the
    // call is harmless.
    connect(&state.cameras(), &StateFacet::changed, this, [this] {
        if (isVisible())
            state_.controllerActions().setKeyboardDriving(true, kKeyboardSource);
    });
}

void ControlWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_.controllerActions().setKeyboardDriving(true, kKeyboardSource);
}

void ControlWindowView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised, the window is still open.
    if (!event->spontaneous())
        state_.controllerActions().setKeyboardDriving(false, kKeyboardSource);
}

void ControlWindowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir
