#pragma once

class QWidget;

namespace palomir::test {

// One notch of the mouse wheel over the middle of `widget` (positive: away from the operator), as
// the platform hands it to the widget's window: a spontaneous event that Qt routes from the child
// under the pointer up through its parents, giving focus on the way as the focus policies say.
// The widget's window must be shown.
void turnWheelOver(QWidget& widget, int notches);

} // namespace palomir::test
