#include "UI/Shell/PlaceholderPage.h"

#include <QVBoxLayout>

namespace palomir {

PlaceholderPage::PlaceholderPage(std::initializer_list<StateFacet*> facets, StatePlaceholder::Text text, QWidget* parent)
    : Page(parent), line_(new StatePlaceholder(facets, std::move(text), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line_);
}

} // namespace palomir
