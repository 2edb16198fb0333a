/*
 * Draws a level bar for each channel, moved between incoming levels by a timer. Levels from
 * setLevels() go into the model; while the widget is shown, each tick lets the model advance its
 * displayed levels and holds, and paintEvent() draws those rather than the raw input. Anything
 * that alters the picture goes through changed(), which drops the cached drawing before asking for
 * a repaint; an update() alone could show the old drawing again. Screen readers get the raw
 * levels, worded only on request.
 */
#include "UI/Design/AudioMeter.h"

#include "UI/Design/Shapes.h"

#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace palomir {

namespace {

// The levels as words only when a screen reader asks: they change up to twenty times a second,
// and a description set with each would be built and told as often.
class AudioMeterAccessible : public QAccessibleWidget {
public:
    explicit AudioMeterAccessible(AudioMeter* meter) : QAccessibleWidget(meter) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description)
            return MeterModel::accessibleValue(static_cast<const AudioMeter*>(widget())->model().levels());
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks with the object's class name, then with each base class's in turn.
QAccessibleInterface* meterInterface(const QString& className, QObject* object)
{
    // Only the exact class name is answered. Null for any other name leaves the object to Qt's
    // other factories.
    if (className == QLatin1String(AudioMeter::staticMetaObject.className()))
        return new AudioMeterAccessible(static_cast<AudioMeter*>(object));
    return nullptr;
}

} // namespace

AudioMeter::AudioMeter(QWidget* parent) : QWidget(parent), smoothing_(kSmoothingInterval, [this] { smooth(); })
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first meter and not again for later ones.
    static const bool told = [] {
        QAccessible::installFactory(meterInterface);
        return true;
    }();
    Q_UNUSED(told);
    setAccessibleName(MeterModel::accessibleLabel());
    setFixedWidth(widthFor(0));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void AudioMeter::setLevels(std::vector<float> levels)
{
    if (levels == model_.levels())
        return;
    // Compared before the model takes the new levels, since the old count is gone afterwards. The
    // fixed width is touched only when the count differs.
    const bool countChanged = levels.size() != model_.levels().size();
    model_.setLevels(std::move(levels));
    if (countChanged)
        setFixedWidth(widthFor(model_.levels().size()));
    changed();
}

void AudioMeter::setLive(bool live)
{
    if (live == isLive_)
        return;
    isLive_ = live;
    changed();
}

int AudioMeter::widthFor(std::size_t channels)
{
    // Two channels give 2 * 3 + 1 * 2 = 8, plus 8 of padding: 16. Zero is handled apart because
    // channels - 1 is unsigned and would wrap to a huge number.
    const qreal bars = channels == 0 ? 0 : channels * kBarWidth + (channels - 1) * kBarSpacing;
    return static_cast<int>(bars + 2 * kPadding);
}

QSize AudioMeter::sizeHint() const
{
    return {widthFor(model_.levels().size()), 0};
}

void AudioMeter::paintEvent(QPaintEvent* event)
{
    // Drawn once per change: a meter over a live picture is repainted with every picture.
    drawn_.paint(*this, event->region(), [this](QPainter& painter) { paintMeter(painter); });
}

void AudioMeter::paintMeter(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isLive_ ? 1 : kNotLiveOpacity);
    QColor background(Qt::black);
    background.setAlphaF(kBackgroundOpacity);
    painter.fillPath(Shapes::roundedRect(rect(), kCornerRadius), background);
    const qreal barHeight = std::max<qreal>(height() - 2 * kPadding, 0);
    for (std::size_t i = 0; i < model_.levels().size(); ++i) {
        const QRectF bar(kPadding + i * (kBarWidth + kBarSpacing), kPadding, kBarWidth, barHeight);
        paintBar(painter, i, bar);
    }
}

void AudioMeter::paintBar(QPainter& painter, std::size_t channel, const QRectF& bar) const
{
    QColor track(Qt::white);
    track.setAlphaF(kTrackOpacity);
    painter.fillPath(Shapes::capsule(bar), track);

    const double level = model_.displayed(channel);
    // A level above zero gets at least 1.5 of height so that it can be seen; at zero the minimum
    // is dropped.
    const qreal fill = std::max(bar.height() * MeterModel::fraction(level), level > 0 ? kMinimumFill : 0.0);
    if (fill > 0) {
        const QRectF filled(bar.left(), bar.bottom() - fill, bar.width(), fill);
        // The bands span the fill itself, so even a short fill shows all three.
        QLinearGradient bands(filled.bottomLeft(), filled.topLeft());
        bands.setStops(MeterModel::stops());
        painter.fillPath(Shapes::capsule(filled), bands);
    }

    const double hold = model_.hold(channel);
    if (hold > MeterModel::kHoldVisible) {
        // The hold is used directly as a share of the bar's height: at 0.5 on a bar 100 high, the
        // mark's top edge lies 50 above the bottom and the mark extends down from there.
        const QRectF mark(bar.left(), bar.bottom() - hold * bar.height(), bar.width(), kHoldHeight);
        painter.fillPath(Shapes::capsule(mark), MeterModel::holdColour(hold));
    }
}

void AudioMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Smoothing was stopped while hidden, so the model and the cached drawing start afresh before
    // the ticks resume.
    model_.reset();
    drawn_.forget();
    smoothing_.start();
}

void AudioMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    smoothing_.stop();
}

void AudioMeter::smooth()
{
    // A tick that reports no change costs no repaint.
    if (model_.tick())
        changed();
}

void AudioMeter::changed()
{
    drawn_.forget();
    update();
}

} // namespace palomir
