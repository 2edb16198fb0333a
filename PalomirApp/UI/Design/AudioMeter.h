#pragma once

#include "UI/Design/MeterModel.h"
#include "UI/Design/PaintCache.h"
#include "UI/Design/PreviewPull.h"

#include <QWidget>

#include <chrono>
#include <vector>

namespace palomir {

// The small vertical level meter beside channel pictures and programme outputs: one thin bar per
// audio channel on a -60 dBFS to full-scale scale, smoothed at 30 per second while shown, with a
// peak hold per channel. Its width follows the channel count; its height is the caller's. It
// smooths on the tick the pulled pictures share (the same interval), so the meters beside them
// wake the main thread no more often than the pictures do.
class AudioMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBarWidth = 3;
    static constexpr qreal kBarSpacing = 2;
    static constexpr qreal kPadding = 4;
    static constexpr qreal kCornerRadius = 5;
    static constexpr qreal kMinimumFill = 1.5;
    static constexpr qreal kHoldHeight = 1.5;
    static constexpr qreal kBackgroundOpacity = 0.45;
    static constexpr qreal kTrackOpacity = 0.09;
    static constexpr qreal kNotLiveOpacity = 0.55;
    static constexpr std::chrono::milliseconds kSmoothingInterval {1000 / 30};

    explicit AudioMeter(QWidget* parent = nullptr);

    // The caller's latest levels, one linear amplitude per channel (1.0 full scale).
    void setLevels(std::vector<float> levels);
    void setLive(bool live);
    bool isLive() const { return isLive_; }
    const MeterModel& model() const { return model_; }
    // Whether the smoothing ticks (only while shown).
    bool isSmoothing() const { return smoothing_.isActive(); }

    // 8 + 5n − 2 for n channels, 8 with none.
    static int widthFor(std::size_t channels);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintMeter(QPainter& painter) const;
    void paintBar(QPainter& painter, std::size_t channel, const QRectF& bar) const;
    void smooth();
    // What is shown changed: drawn again at the next paint.
    void changed();

    MeterModel model_;
    bool isLive_ = true;
    PreviewPull smoothing_;
    PaintCache drawn_; // the meter as last drawn; forgotten once it changes
};

} // namespace palomir
