#pragma once

#include "UI/Design/Font.h"

#include <QAbstractButton>
#include <QColor>

namespace palomir {

// The camera editor's disclosure row: a pencil, "Edit name, address, protocol…" or "Hide details",
// and a chevron turned half a turn while open. Its content is in `accent` while hovered or open and
// `muted` otherwise, on `highlightSurface` while hovered. The whole row answers clicks.
class EditorDisclosureHeader : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kSpacing = 6;
    static constexpr int kPencilSize = 12;
    static constexpr int kChevronSize = Font::kSmallestSize;
    static constexpr qreal kRadius = 9;

    explicit EditorDisclosureHeader(QWidget* parent = nullptr);

    // Checked is open.
    bool isOpen() const { return isChecked(); }
    bool isHovered() const { return hovered_; }
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

} // namespace palomir
