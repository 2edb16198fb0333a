/*
 * Places its items itself, without a QLayout. arrange() both measures and places, so
 * heightForWidth() and resizeEvent() agree on the rows. setItems() and relayout() place at the
 * current width, then call updateGeometry() so that a parent layout asks for the height again.
 */
#include "UI/Switcher/AdaptiveGrid.h"

#include "UI/Design/AskedHeight.h"

#include <algorithm>

namespace palomir {

AdaptiveGrid::AdaptiveGrid(int minimumColumnWidth, int spacing, QWidget* parent, int fewestColumns)
    : QWidget(parent), minimumColumnWidth_(minimumColumnWidth), spacing_(spacing), fewestColumns_(fewestColumns)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AdaptiveGrid::setItems(std::vector<QWidget*> items)
{
    // An unchanged list places nothing; a changed item height needs relayout().
    if (items == items_)
        return;
    items_ = std::move(items);
    for (QWidget* item : items_)
        item->show();
    arrange(width(), true);
    updateGeometry();
}

void AdaptiveGrid::keepOneRowDownTo(int narrowest)
{
    oneRowDownTo_ = narrowest;
    relayout();
}

void AdaptiveGrid::relayout()
{
    arrange(width(), true);
    updateGeometry();
}

int AdaptiveGrid::columnCount(int width) const
{
    // n columns have n - 1 gaps, hence the added spacing: width 640, minimum 200 and spacing 10
    // give 650 / 210 = 3. At least 1, as columnWidth() divides by the result.
    const int fit = std::max(1, (width + spacing_) / (minimumColumnWidth_ + spacing_));
    const int items = int(items_.size());
    // Continuing that example, four items with a limit of 150 pass, since 650 / 160 = 4, and each
    // gets (640 - 30) / 4 = 152.
    if (oneRowDownTo_ > 0 && items > fit && items <= (width + spacing_) / (oneRowDownTo_ + spacing_))
        return items;
    if (fewestColumns_ <= 0)
        return fit;
    return std::min(fit, std::max(fewestColumns_, items));
}

int AdaptiveGrid::columnWidth(int width) const
{
    const int columns = columnCount(width);
    return std::max(1, (width - spacing_ * (columns - 1)) / columns);
}

int AdaptiveGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize AdaptiveGrid::sizeHint() const
{
    const int width = std::max(this->width(), minimumColumnWidth_);
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSizeHint() const
{
    return {minimumColumnWidth_, 0};
}

void AdaptiveGrid::resizeEvent(QResizeEvent*)
{
    arrange(width(), true);
}

int AdaptiveGrid::arrange(int width, bool place) const
{
    const int columns = columnCount(width);
    const int column = columnWidth(width);
    int top = 0;
    int rowHeight = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int position = int(i) % columns;
        if (position == 0 && i > 0) {
            // Spacing is added only when a further row starts, so none trails the last one.
            top += rowHeight + spacing_;
            rowHeight = 0;
        }
        QWidget* item = items_[i];
        const int height = askedHeight(*item, column);
        rowHeight = std::max(rowHeight, height);
        if (place)
            item->setGeometry(position * (column + spacing_), top, column, height);
    }
    return items_.empty() ? 0 : top + rowHeight;
}

} // namespace palomir
