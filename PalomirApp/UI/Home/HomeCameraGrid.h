#pragma once

#include <QWidget>

#include <vector>

namespace palomir {

class CameraTile;

// The Home page's camera grid: three equal columns at every width, 16 apart both ways, each tile
// as tall as its width asks. Main thread only.
class HomeCameraGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 16;
    static constexpr int kMinimumColumnWidth = 10;

    explicit HomeCameraGrid(QWidget* parent = nullptr);

    // The tiles in order; they become children of the grid.
    void setTiles(std::vector<CameraTile*> tiles);
    const std::vector<CameraTile*>& tiles() const { return tiles_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static int columnWidth(int width);
    QRect place(std::size_t index, int width) const;
    void placeTiles();

    std::vector<CameraTile*> tiles_;
};

} // namespace palomir
