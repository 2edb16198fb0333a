#pragma once

#include <gtest/gtest.h>

#include <QRect>

#include <map>

class QWidget;

namespace palomir::test {

// Whether `control` is shown and lies wholly inside `viewport` (a scroll area's viewport, or a
// window) where it is scrolled now: what the operator reaches without scrolling.
::testing::AssertionResult liesInView(const QWidget& control, const QWidget& viewport);

// Where every shown widget under `root` lies, in `root`'s coordinates: two of these equal when
// nothing moved or changed its size.
std::map<const QWidget*, QRect> placesUnder(const QWidget& root);

} // namespace palomir::test
