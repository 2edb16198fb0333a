#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace palomir {

class GlowUnderlay;

// The panel that groups a page's content: `panel` fill, an outline of `radius` (1.5 wide in the
// highlight colour with a glow around it, else 1 wide in `line`), content padded by `padding` in
// a layout the caller fills. Takes the full width offered.
class PalomirCard : public QWidget {
    Q_OBJECT
public:
    explicit PalomirCard(qreal padding = 18, qreal radius = 14, std::optional<QColor> highlight = std::nullopt,
        QWidget* parent = nullptr);
    ~PalomirCard() override;

    QVBoxLayout* contentLayout() const { return content_; }
    void setHighlight(std::optional<QColor> highlight);
    const std::optional<QColor>& highlight() const { return highlight_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    std::optional<QColor> highlight_;
    QVBoxLayout* content_;
    // Lives beside the card in its parent; whichever of card and parent goes first takes it.
    QPointer<GlowUnderlay> glow_;
};

} // namespace palomir
