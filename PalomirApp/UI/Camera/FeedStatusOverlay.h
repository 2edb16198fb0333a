#pragma once

#include "Engines/Capture/CameraFeedStatus.h"
#include "UI/Camera/CornerBadge.h"
#include "UI/Camera/FeedOverlay.h"

#include <QWidget>

#include <cstdint>

namespace palomir {

// The status layer over an HTTP camera picture: the waiting placeholder (symbol and summary,
// centred) or the summary as a badge in the bottom-right corner. It lets the mouse through.
class FeedStatusOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kWaitingSpacing = 6;
    static constexpr qreal kWaitingPadding = 8;
    static constexpr int kWaitingLines = 2;
    static constexpr qreal kBadgeInset = CornerBadge::kInset;

    explicit FeedStatusOverlay(QWidget* parent = nullptr);

    // Takes the polled status when it replaces the one shown (FeedOverlay::replaces).
    void setStatus(const CameraFeedStatus& status);
    const CameraFeedStatus& status() const { return status_; }
    FeedOverlay overlay() const { return FeedOverlay::of(status_); }
    // How many polled statuses replaced the one shown, each a redraw.
    std::uint64_t replacements() const { return replacements_; }
    // The badge as drawn, in this widget's coordinates; empty without a badge.
    QRectF badgeRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintWaiting(QPainter& painter, const std::string& text) const;

    CameraFeedStatus status_;
    std::uint64_t replacements_ = 0;
};

} // namespace palomir
