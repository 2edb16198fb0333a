#pragma once

#include "Camera/PTZAxis.h"

#include <QWidget>

#include <map>

class QCheckBox;

namespace palomir {

class AppState;

// "Invert" with a checkbox each for pan, tilt and zoom of the selected camera; nothing without a
// selection. A tick or clear hands a copy of the camera, with the axis added to or removed from
// its inverted axes, to the camera list's update, which saves the list.
class AxisInversionControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;

    // `state` must outlive the controls.
    explicit AxisInversionControls(AppState& state, QWidget* parent = nullptr);

    QCheckBox& checkbox(PTZAxis axis) const { return *boxes_.at(axis); }

private:
    void refresh();
    void invert(PTZAxis axis, bool inverted);

    AppState& state_;
    std::map<PTZAxis, QCheckBox*> boxes_;
};

} // namespace palomir
