#pragma once

#include <QWidget>

namespace palomir {

class AppState;
class MultiviewFooter;
class MultiviewGrid;

// The Multiview window's content: every channel with a source as a live tile with its tally, and
// below them the footer. On black, whatever the window's size. It starts, stops and records
// nothing; a tile's click lines its channel up in preview.
class MultiviewWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MultiviewWindowView(AppState& state, QWidget* parent = nullptr);

    MultiviewGrid& grid() const { return *grid_; }
    MultiviewFooter& footer() const { return *footer_; }

private:
    void refresh();

    MultiviewGrid* grid_;
    MultiviewFooter* footer_;
};

} // namespace palomir
