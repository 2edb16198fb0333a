#pragma once

#include "UI/Design/Divider.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace palomir {

// A card's list of rows, each showing one item that has an `id`; `ItemOf` is the row's accessor
// for its item. A refresh keeps the row of an id (the n-th row of an id for the n-th item of it,
// as a hand-edited file may repeat an id), makes rows for new ids, and lets the rows of ids that
// left go after their own signal handlers have returned. A divider follows every row but those of
// the last row's id.
template <typename Row, auto ItemOf>
class KeyedRows {
public:
    KeyedRows(QWidget& list, QVBoxLayout& layout) : list_(list), layout_(layout) {}

    const std::vector<Row*>& rows() const { return rows_; }
    // The dividers in order, one after each row but the last.
    const std::vector<QWidget*>& dividers() const { return dividers_; }

    // `make(item, list)` builds the row of a new id; `keep(row, item)` shows the item in a kept row.
    template <typename Items, typename Make, typename Keep>
    void refresh(const Items& items, Make make, Keep keep)
    {
        std::vector<Row*> unused = rows_;
        std::vector<Row*> ordered;
        ordered.reserve(items.size());
        for (const auto& item : items) {
            const auto found = std::find_if(unused.begin(), unused.end(),
                                            [&](const Row* row) { return idOf(*row) == item.id; });
            if (found == unused.end()) {
                ordered.push_back(make(item, &list_));
                continue;
            }
            keep(**found, item);
            ordered.push_back(*found);
            unused.erase(found);
        }
        for (Row* row : unused) {
            row->hide();
            row->deleteLater();
        }
        const bool reordered = ordered != rows_;
        rows_ = std::move(ordered);
        if (reordered)
            place();
    }

    // Deletes every row now: for an owner whose rows listen to something it is about to lose.
    void clear()
    {
        qDeleteAll(rows_);
        rows_.clear();
    }

private:
    static auto idOf(const Row& row) { return (row.*ItemOf)().id; }

    void place()
    {
        for (QWidget* line : dividers_)
            delete line;
        dividers_.clear();
        while (layout_.count() > 0)
            delete layout_.takeAt(0);
        for (Row* row : rows_) {
            layout_.addWidget(row);
            row->show();
            if (idOf(*row) == idOf(*rows_.back()))
                continue;
            dividers_.push_back(new Divider(&list_));
            layout_.addWidget(dividers_.back());
            dividers_.back()->show();
        }
    }

    QWidget& list_;
    QVBoxLayout& layout_;
    std::vector<Row*> rows_;
    std::vector<QWidget*> dividers_;
};

} // namespace palomir
