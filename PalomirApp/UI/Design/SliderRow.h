#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;

namespace palomir {

// A labelled slider: the title (body, muted) at the left and the caller's text for the value
// (bold numeric, accent) at the right; 7 below, a continuous slider over `range`, tinted accent;
// then 4 of free space when compact, else 17. `help` is the tooltip of the whole row. The row
// holds no value of its own that matters: the owner sets it with setValue() and is told of every
// move through `onChange`. A value outside the range is shown as it is, never clamped.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    struct Range {
        double lower;
        double upper;
    };
    using Format = std::function<QString(double)>;

    // Fine enough that the slider moves as though continuous.
    static constexpr int kSliderSteps = 1000;
    static constexpr int kSliderGap = 7;
    static constexpr int kCompactGapBelow = 4;
    static constexpr int kGapBelow = 17;

    SliderRow(const QString& title, Range range, Format format, std::optional<QString> help, bool compact,
        QWidget* parent = nullptr);

    // Shows `value` without telling `onChange`.
    void setValue(double value);
    double value() const { return value_; }
    QString valueText() const { return format_(value_); }
    QSlider& slider() const { return *slider_; }

    // Runs on every move of the slider, with the new value.
    std::function<void(double)> onChange;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int headerHeight() const;
    int sliderPosition(double value) const;
    void sliderMoved(int position);

    QString title_;
    Range range_;
    Format format_;
    double value_;
    QSlider* slider_;
};

} // namespace palomir
