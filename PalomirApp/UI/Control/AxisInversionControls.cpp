/*
 * Shows a tick box per PTZ axis for the selected camera and writes each click back to its record.
 * A click edits a copy of the camera and hands it to the camera list upkeep. The cameras facet's
 * change signal runs refresh, which sets the boxes from the record again.
 */
#include "UI/Control/AxisInversionControls.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SectionTitle.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace palomir {

namespace {

QString axisTitle(PTZAxis axis)
{
    QString raw = QString::fromUtf8(rawValue(axis).data(), static_cast<qsizetype>(rawValue(axis).size()));
    // Writes to the first character, so the axis's raw value must not be empty.
    raw[0] = raw[0].toUpper();
    return raw;
}

} // namespace

AxisInversionControls::AxisInversionControls(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(new SectionTitle("Invert", this), 0, Qt::AlignLeft);
    for (const PTZAxis axis : {PTZAxis::pan, PTZAxis::tilt, PTZAxis::zoom}) {
        auto* box = new QCheckBox(axisTitle(axis), this);
        box->setFont(Font::body());
        QPalette tint = box->palette();
        tint.setColor(QPalette::Highlight, Palette::accent());
        tint.setColor(QPalette::WindowText, Palette::text());
        box->setPalette(tint);
        // Qt emits clicked for a user's action but not for setChecked, so refresh cannot write the
        // record back through here.
        connect(box, &QCheckBox::clicked, this, [this, axis](bool ticked) { invert(axis, ticked); });
        column->addWidget(box, 0, Qt::AlignLeft);
        boxes_[axis] = box;
    }
    connect(&state_.cameras(), &StateFacet::changed, this, &AxisInversionControls::refresh);
    refresh();
}

void AxisInversionControls::refresh()
{
    const auto camera = state_.cameraDriving().selectedCamera();
    // Without a selected camera the whole control hides, and the boxes keep their old ticks until
    // a refresh finds one.
    setVisible(camera.has_value());
    if (!camera)
        return;
    for (auto& [axis, box] : boxes_) {
        const QSignalBlocker quiet(box);
        box->setChecked(camera->invertedAxes.count(axis) != 0);
    }
}

void AxisInversionControls::invert(PTZAxis axis, bool inverted)
{
    // Looked up at the click rather than remembered, so the change goes to the camera selected at
    // that moment.
    auto camera = state_.cameraDriving().selectedCamera();
    if (!camera)
        return;
    if (inverted)
        camera->invertedAxes.insert(axis);
    else
        camera->invertedAxes.erase(axis);
    // The edit above touched only the local copy; this call is what passes it on.
    state_.cameraListUpkeep().update(*camera);
}

} // namespace palomir
