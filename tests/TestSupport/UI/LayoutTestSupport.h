#pragma once

#include <gtest/gtest.h>

#include <QRect>

#include <map>

class QWidget;

namespace palomir::test {

// Whether `control` is shown and lies wholly inside `viewport` (a scroll area's viewport, or a
// window), clipped by none of its ancestors, where it is scrolled now: what the operator reaches
// without scrolling.
::testing::AssertionResult liesInView(const QWidget& control, const QWidget& viewport);

// Where every shown widget under `root` lies, in `root`'s coordinates: two of these equal when
// nothing moved or changed its size.
std::map<const QWidget*, QRect> placesUnder(const QWidget& root);
// Whether every widget of `before` is still shown in `after` at the same place and size (widgets
// that came since may be anywhere); the failure names each that moved.
::testing::AssertionResult nothingMoved(const std::map<const QWidget*, QRect>& before,
                                        const std::map<const QWidget*, QRect>& after);

} // namespace palomir::test
