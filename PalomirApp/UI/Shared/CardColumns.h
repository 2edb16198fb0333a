#pragma once

#include <QLayout>

#include <vector>

namespace palomir {

// Cards flowing into columns, so a wide page uses its width: as many columns as fit at least
// `minColumnWidth` (within `minColumns`..`maxColumns`, and no more than there are cards), sharing
// the width equally; each card in its order goes to the top of the shortest column so far (the
// leftmost of equals). A card is placed by the heights of the cards before it only, so a card
// that grows moves the cards after it, never itself or those before it. Main thread only.
class CardColumns : public QLayout {
    Q_OBJECT
public:
    CardColumns(int minColumnWidth, int minColumns, int maxColumns, int spacing, QWidget* parent = nullptr);
    ~CardColumns() override;

    // How many columns the layout uses at a width.
    int columnsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Placement {
        int width = -1;
        std::vector<QRect> cards; // relative to the layout's top left
        int height = 0;
    };
    const Placement& place(int width) const;

    int minColumnWidth_;
    int minColumns_;
    int maxColumns_;
    std::vector<QLayoutItem*> items_;
    mutable Placement placed_;
};

} // namespace palomir
