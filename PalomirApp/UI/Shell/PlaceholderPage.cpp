#include "UI/Shell/PlaceholderPage.h"

#include <QVBoxLayout>

namespace palomir {

PlaceholderPage::PlaceholderPage(std::initializer_list<StateFacet*> facets, StatePlaceholder::Text text, QWidget* parent)
    : Page(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StatePlaceholder(facets, std::move(text), this));
}

} // namespace palomir
