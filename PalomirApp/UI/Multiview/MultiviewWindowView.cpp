/*
 * Stacks the grid above the footer on a black background and connects them to the state's change
 * signals. A change of the capture, camera or switcher facet re-reads both through refresh(). The
 * other signals go straight to the one part they concern, so that a frequent one costs little.
 */
#include "UI/Multiview/MultiviewWindowView.h"

#include "Core/AppState.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Design/Palette.h"
#include "UI/Multiview/MultiviewFooter.h"
#include "UI/Multiview/MultiviewGrid.h"

#include <QVBoxLayout>

namespace palomir {

MultiviewWindowView::MultiviewWindowView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , grid_(new MultiviewGrid(state, state.channelTelemetry()))
    , footer_(new MultiviewFooter(state))
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Palette::text());
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch gives the grid the height the footer does not need. Adding the two also makes
    // this view their parent, which the footer was created without.
    column->addWidget(grid_, 1);
    column->addWidget(footer_);

    // Channels and recording come from the capture facet, the tally from the switcher's, and the
    // names of camera channels from the camera list.
    connect(&state.capture(), &StateFacet::changed, this, &MultiviewWindowView::refresh);
    connect(&state.cameras(), &StateFacet::changed, this, &MultiviewWindowView::refresh);
    connect(&state.switcher(), &StateFacet::changed, this, &MultiviewWindowView::refresh);
    connect(&state.streamEngine(), &StreamEngine::changed, footer_, &MultiviewFooter::refresh);
    connect(&state.ndiOutput(), &NDIOutputEngine::changed, footer_, &MultiviewFooter::refresh);
    // Only the levels are re-read here: a full refresh would also re-read each tile's name, tally
    // and mark at every telemetry change.
    connect(&state.channelTelemetry(), &ChannelTelemetry::changed, grid_, &MultiviewGrid::refreshLevels);
}

void MultiviewWindowView::refresh()
{
    grid_->refresh();
    footer_->refresh();
}

} // namespace palomir
