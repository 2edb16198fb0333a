/*
 * Paints a title and a formatted value above a child QSlider and converts between the caller's
 * range and the slider's whole steps. setValue() goes from value to position with the slider's
 * signals blocked; a user's move goes from position to value in sliderMoved() and on to onChange.
 * The text is made from value_, not from the slider, so it keeps the precision the owner passed.
 */
#include "UI/Design/SliderRow.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/TabularText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr int kSliderRowTitleGap = 8;

QFont valueFont()
{
    QFont font = Font::numeric();
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

SliderRow::SliderRow(const QString& title, Range range, Format format, std::optional<QString> help, bool compact,
    QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , range_(range)
    , format_(std::move(format))
    , value_(range.lower)
    , slider_(new QSlider(Qt::Horizontal, this))
{
    slider_->setRange(0, kSliderSteps);
    QPalette tint = slider_->palette();
    tint.setColor(QPalette::Highlight, Palette::accent());
    slider_->setPalette(tint);
    slider_->setAccessibleName(title);
    connect(slider_, &QSlider::valueChanged, this, &SliderRow::sliderMoved);

    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the slider clear of the header, which paintEvent() draws straight on
    // the row.
    layout->setContentsMargins(0, headerHeight() + kSliderGap, 0, compact ? kCompactGapBelow : kGapBelow);
    layout->setSpacing(0);
    layout->addWidget(slider_);
    setToolTip(help.value_or(QString()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SliderRow::setValue(double value)
{
    value_ = value;
    // Without the blocker, sliderMoved() would overwrite value_ with the rounded step and call
    // onChange. On a range of 0 to 1, 0.12345 sits at step 123 and would come back as 0.123.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(sliderPosition(value));
    update();
}

QSize SliderRow::sizeHint() const
{
    const int header = QFontMetrics(Font::body()).horizontalAdvance(title_) + kSliderRowTitleGap
        + static_cast<int>(std::ceil(TabularText::width(valueFont(), valueText())));
    return {std::max(header, slider_->sizeHint().width()), QWidget::sizeHint().height()};
}

// A width of 0 lets a layout squeeze the row below the width of its header, while the height stays
// fixed.
QSize SliderRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void SliderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int height = headerHeight();
    painter.setFont(Font::body());
    painter.setPen(Palette::muted());
    painter.drawText(QRect(0, 0, width(), height), Qt::AlignLeft | Qt::AlignVCenter, title_);

    const QFont font = valueFont();
    const QFontMetricsF metrics(font);
    const QString text = valueText();
    const qreal textWidth = TabularText::width(font, text);
    // drawing starts from a baseline, so the line box is centred in the header first and the
    // ascent added.
    const qreal baseline = (height - metrics.height()) / 2 + metrics.ascent();
    painter.setFont(font);
    painter.setPen(Palette::accent());
    TabularText::draw(painter, QPointF(width() - textWidth, baseline), text);
}

int SliderRow::headerHeight() const
{
    return std::max(QFontMetrics(Font::body()).height(), QFontMetrics(valueFont()).height());
}

int SliderRow::sliderPosition(double value) const
{
    const double span = range_.upper - range_.lower;
    // An empty or reversed range puts the slider at its start instead of dividing by zero.
    const double share = span > 0 ? (value - range_.lower) / span : 0;
    // Only the position is clamped: on a range of 10 to 20, a value of 25 puts the slider at 1000
    // while the text still shows 25.
    return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kSliderSteps));
}

void SliderRow::sliderMoved(int position)
{
    // On a range of 10 to 20, step 250 gives 12.5. The value is stored before onChange runs, so
    // the owner can read value() there or call setValue() without causing another round.
    value_ = range_.lower + (range_.upper - range_.lower) * position / kSliderSteps;
    update();
    if (onChange)
        onChange(value_);
}

} // namespace palomir
