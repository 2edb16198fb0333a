#pragma once

#include "Models/RecordingQuality.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace palomir {

// Picks the quality level of an H.264 or HEVC recording and an optional bit-rate override in whole
// Mbit/s (1…100, by slider or typed). It stores nothing: the caller gives it the level, the
// override and the effective rate with setValues() and writes what the operator changes. Picking
// another level in it reports the level, then clears the override; a level changed elsewhere (a
// recalled preset sets level and override together) leaves the override as it is.
class QualityPicker : public QWidget {
    Q_OBJECT
public:
    struct Writes {
        std::function<void(RecordingQuality)> quality;
        std::function<void(std::optional<double>)> overrideMbps;
    };

    static constexpr int kSpacing = 8;
    static constexpr int kRowSpacing = 10;
    static constexpr int kLabelWidth = 128;
    static constexpr int kNumberWidth = 92;
    static constexpr int kNumberSpacing = 3;
    static constexpr int kFieldWidth = 30;
    static constexpr int kFieldVerticalPadding = 4;
    static constexpr int kMinimumMbps = 1;
    static constexpr int kMaximumMbps = 100;
    // The slider moves in hundredths of a Mbit/s, so dragging is continuous.
    static constexpr int kSliderSteps = 100;

    explicit QualityPicker(Writes writes, QWidget* parent = nullptr);

    // Shows the caller's values; writes nothing.
    void setValues(RecordingQuality quality, std::optional<double> overrideMbps, std::int64_t rate);

    QComboBox* levelPicker() const { return level_; }
    QLabel* modeLabel() const { return mode_; }
    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }
    QLabel* unitLabel() const { return unit_; }

    // What slider and field show: the override, else the rate in Mbit/s within 1…100.
    static double shownMbps(std::optional<double> overrideMbps, std::int64_t rate);
    // A slider position becomes whole Mbit/s, halves away from zero.
    static double draggedMbps(double mbps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickLevel(int index);
    void slide(int position);
    void commitField();
    void showNumber();
    void setFieldTone(const QColor& tone);

    Writes writes_;
    QComboBox* level_;
    QLabel* mode_;
    QSlider* slider_;
    QLineEdit* field_;
    QLabel* unit_;
    RecordingQuality quality_ = RecordingQuality::defaultQuality();
    std::optional<double> overrideMbps_;
    std::int64_t rate_ = 0;
    QColor fieldTone_;
};

} // namespace palomir
