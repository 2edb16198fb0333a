/*
 * Shows the controller settings as sliders, with a line for connected controllers and one for the
 * last controller action. Values flow in a circle: a slider's onChange writes through the
 * controller actions, and a change of the surfaces state runs refresh(), which sets the sliders
 * from that state. The card keeps no settings of its own, so changes made elsewhere appear here
 * too. The ramp is a value by itself, while the other three sliders are fields of one mapping.
 */
#include "UI/Settings/ControllerFeelCard.h"

#include "Core/AppState.h"
#include "Core/ControllerActions.h"
#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SliderRow.h"
#include "UI/Design/SymbolView.h"
#include "UI/Settings/ControllerFeelFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QVBoxLayout>

namespace palomir {

namespace {

// Edits one field of the mapping and writes the whole mapping back.
void editMapping(AppState& state, double ControllerMapping::*field, double value)
{
    // The setter takes a whole mapping, so the current one is copied and a single field replaced.
    // Moving the dead zone from 0.1 to 0.2 therefore leaves the response curve and maximum speed
    // as they are. The pointer to member lets three sliders share this function.
    ControllerMapping mapping = state.surfaces().controllerMapping.get();
    mapping.*field = value;
    state.controllerActions().setControllerMapping(std::move(mapping));
}

} // namespace

ControllerFeelCard::ControllerFeelCard(AppState& state, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , ramp_(new SliderRow(QStringLiteral("Ramp"), {0, 1.5}, &ControllerFeelFormat::ramp, std::nullopt, false))
    , deadZone_(new SliderRow(QStringLiteral("Dead zone"), {0, 0.4}, &ControllerFeelFormat::percentage,
                              QStringLiteral("Travel below this is ignored. Worn sticks rest off centre, and without "
                                             "a dead zone a camera drifts on its own all service."),
                              false))
    , responseCurve_(new SliderRow(QStringLiteral("Response curve"), {1, 4}, &ControllerFeelFormat::responseCurve,
                                   QStringLiteral("Above 1 this gives fine control near centre and full speed at the "
                                                  "edge."),
                                   false))
    , maximumSpeed_(new SliderRow(QStringLiteral("Maximum speed"), {0.1, 1.0}, &ControllerFeelFormat::percentage,
                                  QStringLiteral("Ceiling on commanded speed, so a nervous stick cannot whip a camera "
                                                 "across a shot."),
                                  false))
    , symbol_(new SymbolView(Symbol::GamecontrollerFill, kSymbolSize, Palette::ok()))
    , controllerText_(PlainLabel::make(QString(), Font::body(), Palette::faint()))
    , lastAction_(PlainLabel::make(QString(), Font::caption(), Palette::faint(), true))
{
    addRow(title(QStringLiteral("Controller feel")));
    addRow(explanation(QStringLiteral("How stick travel maps to camera speed")), kSubtitleTop);
    addRow(ramp_, kSlidersTop);
    addRow(deadZone_);
    addRow(responseCurve_);
    addRow(maximumSpeed_);
    addRow(new Divider, kDividerSpace);
    // Kept in a member because refresh() sets the tooltip on the whole row, so it appears over the
    // symbol and the text alike.
    controllerRow_ = makeControllerRow();
    addRow(controllerRow_, kDividerSpace);
    addRow(lastAction_, kLastActionTop);

    // The ramp is not part of the mapping, so it has its own setter and does not go through
    // editMapping().
    ramp_->onChange = [this](double seconds) { state_.controllerActions().setKeyboardRamp(seconds); };
    deadZone_->onChange = [this](double value) { editMapping(state_, &ControllerMapping::deadZone, value); };
    responseCurve_->onChange = [this](double value) {
        editMapping(state_, &ControllerMapping::responseCurve, value);
    };
    maximumSpeed_->onChange = [this](double value) { editMapping(state_, &ControllerMapping::maximumSpeed, value); };
    // This one signal covers the sliders, the connection line and the last action, so refresh()
    // reads them all again each time.
    connect(&state_.surfaces(), &StateFacet::changed, this, &ControllerFeelCard::refresh);
    refresh();
}

QWidget* ControllerFeelCard::makeControllerRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kStatusSpacing);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(controllerText_, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, which keeps symbol and text together at the left.
    layout->addStretch(1);
    return row;
}

void ControllerFeelCard::refresh()
{
    const auto& surfaces = state_.surfaces();
    ramp_->setValue(surfaces.keyboardRamp.get());
    const ControllerMapping& mapping = surfaces.controllerMapping.get();
    deadZone_->setValue(mapping.deadZone);
    responseCurve_->setValue(mapping.responseCurve);
    maximumSpeed_->setValue(mapping.maximumSpeed);

    const auto& names = surfaces.controllerNames.get();
    // Being connected is derived from the list of names: one name is enough, and an empty list
    // hides the symbol, dims the text and brings up the general tooltip.
    const bool connected = !names.empty();
    symbol_->setVisible(connected);
    controllerText_->setText(connected ? QStringLiteral("Controller Connected")
                                       : QStringLiteral("No controller connected"));
    PlainLabel::setColor(*controllerText_, connected ? Palette::text() : Palette::faint());
    // Two controllers named "Pad" and "Stick" give the tooltip "Pad, Stick".
    QStringList joined;
    for (const std::string& name : names)
        joined << QString::fromStdString(name);
    // A tooltip renders text that looks like markup as markup: names from a device stay plain.
    controllerRow_->setToolTip(connected ? Qt::convertFromPlainText(joined.join(QStringLiteral(", ")), Qt::WhiteSpaceNormal)
                                         : QStringLiteral("Any gamepad the system recognises will work — Xbox, "
                                                          "DualSense and the like."));
    const auto& last = surfaces.lastControllerAction.get();
    // The line is hidden while there is no action to show. The text is still set, to an empty one,
    // so an earlier action does not linger in the label.
    lastAction_->setVisible(last.has_value());
    lastAction_->setText(QString::fromStdString(last.value_or("")));
}

} // namespace palomir
