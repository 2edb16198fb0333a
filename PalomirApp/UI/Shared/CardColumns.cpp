/*
 * Lays cards out in columns of equal width, each new card going to the column that is shortest so
 * far. place() works out the arrangement for one width and caches it, so measuring and
 * setGeometry() share a result. Once the page is visible, setGeometry() also keeps each card's
 * column, so a card that grows does not send others across. Adding or taking an item, or hiding
 * the page, drops the kept columns; invalidate() drops only the cached placement.
 */
#include "UI/Shared/CardColumns.h"

#include "UI/Design/AskedHeight.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace palomir {

namespace {

int cardHeight(QLayoutItem& item, int width)
{
    const int height = askedHeight(item, width);
    // The minimum wins over a smaller maximum, as std::clamp needs its bounds in order.
    return std::clamp(height, item.minimumSize().height(),
                      std::max(item.minimumSize().height(), item.maximumSize().height()));
}

} // namespace

// Raises minColumns to at least 1 and maxColumns to at least that, so the clamp in columnsAt() has
// ordered bounds.
CardColumns::CardColumns(int minColumnWidth, int minColumns, int maxColumns, int spacing, QWidget* parent)
    : QLayout(parent)
    , minColumnWidth_(minColumnWidth)
    , minColumns_(std::max(1, minColumns))
    , maxColumns_(std::max(minColumns_, maxColumns))
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
    // The page hiding ends the columns kept while it showed.
    if (parent)
        parent->installEventFilter(this);
}

CardColumns::~CardColumns()
{
    // QLayout leaves deleting the items to its subclasses.
    for (QLayoutItem* item : items_)
        delete item;
}

int CardColumns::columnsAt(int width) const
{
    // The extra spacing pairs every column with a gap. With columns of 300 and a spacing of 20, a
    // width of 620 gives 640 / 320 = 2, and 619 gives 1.
    const int fitting = (width + spacing()) / std::max(1, minColumnWidth_ + spacing());
    const int columns = std::clamp(fitting, minColumns_, maxColumns_);
    // No more columns than items, unless minColumns_ asks for them: two cards where three columns
    // fit share the width in two.
    return std::max(1, std::min(columns, std::max(minColumns_, int(items_.size()))));
}

void CardColumns::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    dealAfresh();
}

int CardColumns::count() const
{
    return int(items_.size());
}

QLayoutItem* CardColumns::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* CardColumns::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    // From here the caller owns the item, and the destructor no longer reaches it.
    items_.erase(items_.begin() + index);
    dealAfresh();
    return item;
}

Qt::Orientations CardColumns::expandingDirections() const
{
    return Qt::Horizontal;
}

bool CardColumns::hasHeightForWidth() const
{
    return true;
}

int CardColumns::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // place() works without margins, so they come off the width and go back onto the height.
    return place(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize CardColumns::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int columns = columnsAt(minColumnWidth_ * minColumns_ + spacing() * (minColumns_ - 1));
    const int width = minColumnWidth_ * columns + spacing() * (columns - 1);
    return {width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right())};
}

QSize CardColumns::minimumSize() const
{
    // As narrow as its narrowest column's widest card: the page never scrolls sideways.
    int width = 0;
    for (QLayoutItem* item : items_)
        width = std::max(width, item->minimumSize().width());
    const QMargins margins = contentsMargins();
    return {width * minColumns_ + spacing() * (minColumns_ - 1) + margins.left() + margins.right(), 0};
}

void CardColumns::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    // A copy: a card given its geometry may invalidate the layout, and with it the kept placement.
    const Placement placement = place(area.width());
    // Layouts made before the page shows are not kept, so early sizes do not fix the columns.
    if (parentWidget() && parentWidget()->isVisible()) {
        keptColumns_ = placement.columns;
        keptColumnCount_ = placement.columnCount;
    }
    for (std::size_t index = 0; index < items_.size(); ++index)
        items_[index]->setGeometry(placement.cards[index].translated(area.topLeft()));
}

void CardColumns::invalidate()
{
    // The kept columns survive this, so cards are measured again but stay in their columns.
    placed_ = Placement {};
    QLayout::invalidate();
}

bool CardColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Hide)
        dealAfresh();
    return QLayout::eventFilter(watched, event);
}

void CardColumns::dealAfresh()
{
    // An empty list no longer matches the item count, which makes place() deal every card anew.
    keptColumns_.clear();
    invalidate();
}

const CardColumns::Placement& CardColumns::place(int width) const
{
    if (placed_.width == width && placed_.cards.size() == items_.size())
        return placed_;
    Placement placement;
    placement.width = width;
    const int columns = columnsAt(width);
    // Whole pixels: width 1001 in three columns with spacing 20 gives 961 / 3 = 320, leaving one
    // pixel at the right.
    const int columnWidth = std::max(0, (width - spacing() * (columns - 1)) / columns);
    placement.columnCount = columns;
    // Kept columns hold only for the same column count and number of items; otherwise their
    // indexes could point at the wrong card or past the last column.
    const bool keep = keptColumnCount_ == columns && keptColumns_.size() == items_.size();
    // Each column's bottom, a spacing above its top while it is empty.
    std::vector<int> bottoms(std::size_t(columns), -spacing());
    for (std::size_t index = 0; index < items_.size(); ++index) {
        QLayoutItem& item = *items_[index];
        // An empty item, such as a hidden card, still gets an entry, so that the indexes of cards,
        // columns and items agree.
        if (item.isEmpty()) {
            placement.cards.emplace_back();
            placement.columns.push_back(-1);
            continue;
        }
        int column = keep ? keptColumns_[index] : -1;
        // Also reached by a card that was hidden when the columns were kept, as its column is -1.
        // Ties go to the leftmost column.
        if (column < 0)
            column = int(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
        int& bottom = bottoms[std::size_t(column)];
        // With spacing 20 and two columns, cards of heights 100, 50 and 80 get tops 0, 0 and 70:
        // the third goes under the second, as 50 is the lower bottom, and the layout is 150 high.
        const int top = bottom + spacing();
        const int height = cardHeight(item, columnWidth);
        placement.cards.emplace_back(column * (columnWidth + spacing()), top, columnWidth, height);
        placement.columns.push_back(column);
        bottom = top + height;
    }
    // Without a visible card every bottom is still minus the spacing, so the height is held at 0.
    placement.height = std::max(0, *std::max_element(bottoms.begin(), bottoms.end()));
    // The returned reference is to this member, so the next place() or invalidate() may change
    // what it shows.
    placed_ = std::move(placement);
    return placed_;
}

} // namespace palomir
