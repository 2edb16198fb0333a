#pragma once

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QColor>
#include <QFont>

// The one look of whatever stands where content is missing: an empty page or list, a picture pane
// with nothing to show, a slot or source without a picture, a field's hint. Symbols and words in
// `faint`, at full strength, titles in `muted`, words in the caption font.
namespace palomir::PlaceholderLook {

// A symbol over a picture pane, a tile or a button's thumbnail.
inline constexpr int kPaneSymbolSize = 16;
// A symbol over an empty page or list.
inline constexpr int kPageSymbolSize = 26;

inline QColor symbolColour() { return Palette::faint(); }
inline QColor textColour() { return Palette::faint(); }
inline QColor titleColour() { return Palette::muted(); }
inline QFont textFont() { return Font::caption(); }
inline QFont titleFont() { return Font::cardTitle(); }

} // namespace palomir::PlaceholderLook
