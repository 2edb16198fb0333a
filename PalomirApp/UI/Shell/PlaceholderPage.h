#pragma once

#include "UI/Shell/Page.h"
#include "UI/Shell/StatePlaceholder.h"

#include <initializer_list>

namespace palomir {

// Stands in for a page until it lands: one line read from the application state (a
// StatePlaceholder), in the page host like any page.
class PlaceholderPage : public Page {
    Q_OBJECT

public:
    PlaceholderPage(std::initializer_list<StateFacet*> facets, StatePlaceholder::Text text, QWidget* parent = nullptr);
};

} // namespace palomir
