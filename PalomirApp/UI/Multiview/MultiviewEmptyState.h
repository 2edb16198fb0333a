#pragma once

#include <QWidget>

class QLabel;

namespace palomir {

// What the Multiview shows while no channel has a source: a grid symbol, a title and how to
// assign a source, centred in the tile area.
class MultiviewEmptyState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kCaptionWidth = 340;

    explicit MultiviewEmptyState(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* captionLabel() const { return caption_; }

private:
    QLabel* title_;
    QLabel* caption_;
};

} // namespace palomir
