#pragma once

#include <QLabel>

#include <functional>
#include <initializer_list>

namespace palomir {

class StateFacet;

// Stands in for a window's pages until they land: one line read from the application state, read
// again whenever one of the given facets changes.
class StatePlaceholder : public QLabel {
    Q_OBJECT

public:
    using Text = std::function<QString()>;

    StatePlaceholder(std::initializer_list<StateFacet*> facets, Text text, QWidget* parent = nullptr);

    void refresh();

private:
    Text text_;
};

} // namespace palomir
