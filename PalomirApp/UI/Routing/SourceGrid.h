#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace palomir {

class SourceTile;

// The router's inputs as an adaptive grid: as many columns of at least 168 as fit, 10 apart, rows
// 10 apart and 4 below the last. Tiles are kept by input: only a change of the input count makes
// or removes tiles.
class SourceGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumCellWidth = 168;
    static constexpr int kSpacing = 10;
    static constexpr int kBottomPadding = 4;

    using Tap = std::function<void(int input)>;

    explicit SourceGrid(Tap tap, QWidget* parent = nullptr);

    // Makes or removes tiles at the end until there are `count`.
    void setInputCount(int count);
    const std::vector<SourceTile*>& tiles() const { return tiles_; }

    static int columns(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Tap tap_;
    std::vector<SourceTile*> tiles_;
};

} // namespace palomir
