#pragma once

#include <QLayout>

#include <vector>

namespace palomir {

// Cards flowing into columns, so a wide page uses its width: as many columns as fit at least
// `minColumnWidth` (within `minColumns`..`maxColumns`, and no more than there are cards), sharing
// the width equally; each card in its order goes to the top of the shortest column so far (the
// leftmost of equals). While the page shows, a card keeps the column it was given: one that grows
// or shrinks moves only the cards below it, never a card across to the other column under the
// pointer. The columns are dealt afresh when the page is next shown, a card comes or goes, or the
// number of columns changes. Main thread only.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Placement {
        int width = -1;
        std::vector<QRect> cards; // relative to the layout's top left
        std::vector<int> columns; // each card's, -1 for a hidden one
        int columnCount = 0;
        int height = 0;
    };
    // Each card's column and rectangle at this width: the kept columns while they still hold, else
    // dealt by the heights.
    const Placement& place(int width) const;
    // Forgets the kept columns, so the next layout deals every card by the heights.
    void dealAfresh();

    int minColumnWidth_;
    int minColumns_;
    int maxColumns_;
    std::vector<QLayoutItem*> items_;
    mutable Placement placed_;
    // The columns the cards were laid out in while the page shows; empty once it hides.
    std::vector<int> keptColumns_;
    int keptColumnCount_ = 0;
};

} // namespace palomir
