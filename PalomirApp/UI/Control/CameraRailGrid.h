#pragma once

#include <QWidget>

#include <vector>

namespace palomir {

class CameraRailTile;

// The camera rail's grid: as many columns of at least 150 as the width holds (one at the least),
// 8 apart both ways, 2 free on the trailing side; each tile as tall as its width asks. Tiles that
// change place glide there when asked to (a reorder under a drag). Main thread only.
class CameraRailGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumColumnWidth = 150;
    static constexpr int kSpacing = 8;
    static constexpr int kTrailingInset = 2;
    static constexpr int kGlideMilliseconds = 180;

    explicit CameraRailGrid(QWidget* parent = nullptr);

    // The tiles in order; they become children of the grid.
    void setTiles(std::vector<CameraRailTile*> tiles, bool glide);
    const std::vector<CameraRailTile*>& tiles() const { return tiles_; }

    static int columns(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each tile's place for the width, in order.
    std::vector<QRect> places(int width) const;
    void place(bool glide);

    std::vector<CameraRailTile*> tiles_;
};

} // namespace palomir
