#include "UI/Shell/StatePlaceholder.h"

#include "Core/StateFacet.h"

namespace palomir {

StatePlaceholder::StatePlaceholder(std::initializer_list<StateFacet*> facets, Text text, QWidget* parent)
    : QLabel(parent), text_(std::move(text))
{
    setAlignment(Qt::AlignCenter);
    // Names come from outside the program (cameras, devices): never markup.
    setTextFormat(Qt::PlainText);
    for (StateFacet* facet : facets)
        connect(facet, &StateFacet::changed, this, &StatePlaceholder::refresh);
    refresh();
}

void StatePlaceholder::refresh()
{
    const QString text = text_();
    if (text != this->text())
        setText(text);
}

} // namespace palomir
