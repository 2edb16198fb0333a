#include "UI/Design/SpringMotion.h"

#include <QEasingCurve>

#include <cmath>
#include <numbers>

namespace palomir {

namespace {

// The glide lasts this many spring periods: the under-damped swing has died away by then.
constexpr double kSettlePeriods = 2.0;

// Step response of a spring with damping fraction ζ over the glide, t in 0…1 of it.
qreal springStep(qreal t)
{
    constexpr double zeta = SpringMotion::kDampingFraction;
    const double omega = 2 * std::numbers::pi * kSettlePeriods;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    const double settled = 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    return t >= 1 ? 1 : settled;
}

} // namespace

SpringMotion::SpringMotion(double response, QObject* parent) : QObject(parent)
{
    QEasingCurve easing;
    easing.setCustomType(springStep);
    animation_.setEasingCurve(easing);
    animation_.setDuration(static_cast<int>(std::lround(response * kSettlePeriods * 1000)));
    connect(&animation_, &QVariantAnimation::valueChanged, this, &SpringMotion::step);
}

void SpringMotion::glideTo(QPointF target)
{
    if (target == target_ && (animation_.state() == QAbstractAnimation::Running || position_ == target))
        return;
    target_ = target;
    animation_.stop();
    animation_.setStartValue(position_);
    animation_.setEndValue(target);
    animation_.start();
}

void SpringMotion::jumpTo(QPointF target)
{
    animation_.stop();
    target_ = target;
    if (position_ == target)
        return;
    position_ = target;
    emit moved();
}

void SpringMotion::step(const QVariant& value)
{
    position_ = value.toPointF();
    emit moved();
}

} // namespace palomir
