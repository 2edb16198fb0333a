#pragma once

#include <QWidget>

#include <vector>

namespace palomir {

// A grid of as many equal columns as fit at their narrowest width, items placed in order, each row
// as tall as its tallest item for the column width. With `fewestColumns` set, a grid of few items
// has no more columns than items, but never fewer than that: a short row of items whose height
// does not follow their width spreads across the grid's width instead of leaving its end empty,
// and a single item does not stretch across all of it. The items are the caller's children of
// this grid; setItems only orders and places them. Main thread only.
class AdaptiveGrid : public QWidget {
    Q_OBJECT
public:
    AdaptiveGrid(int minimumColumnWidth, int spacing, QWidget* parent = nullptr, int fewestColumns = 0);

    void setItems(std::vector<QWidget*> items);
    // Items that would wrap at the minimum width share one row instead while each column stays at
    // least `narrowest` wide: a short window keeps a row the operator cuts from whole.
    void keepOneRowDownTo(int narrowest);
    // Places the items again, after one of them changed its height.
    void relayout();
    const std::vector<QWidget*>& items() const { return items_; }

    // How many columns the grid has at `width`, and how wide each is.
    int columnCount(int width) const;
    int columnWidth(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the items for `width` (when asked) and answers the height they take.
    int arrange(int width, bool place) const;

    int minimumColumnWidth_;
    int spacing_;
    int fewestColumns_;
    int oneRowDownTo_ = 0;
    std::vector<QWidget*> items_;
};

} // namespace palomir
