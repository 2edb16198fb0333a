#pragma once

#include <QColor>
#include <QGradientStops>
#include <QString>

#include <vector>

namespace palomir {

// What an audio meter shows, apart from drawing it: the scale from -60 dBFS to full scale, the
// peak hold per channel (which falls per new levels list, not per unit of time) and the smoothed
// bars moving towards the levels on each tick. Pure and main-thread only.
class MeterModel {
public:
    static constexpr double kFloorDecibels = -60;
    // At or below this a level counts as the floor.
    static constexpr double kSilentLevel = 1e-7;
    // How far a hold falls for each new levels list that does not reach it.
    static constexpr double kHoldFall = 0.02;
    // A hold at or below this is not drawn.
    static constexpr double kHoldVisible = 0.001;
    // How much of the way to its level a smoothed bar moves per tick.
    static constexpr double kSmoothing = 0.28;
    // A smoothing step that moves no bar by more than this share of its height draws nothing new.
    static constexpr double kSettled = 1e-4;

    static double decibels(double level);
    // The bar's share for a level, 0 to 1.
    static double fraction(double level);
    // Red from 0.9, amber from 0.7, green below.
    static QColor holdColour(double fraction);
    // The three hard-edged bands, bottom (0) to top (1); built once and shared by every meter.
    static const QGradientStops& stops();
    static QString accessibleLabel();
    // "No embedded audio", or "N decibels" per channel joined by ", ".
    static QString accessibleValue(const std::vector<float>& levels);

    const std::vector<float>& levels() const { return levels_; }
    // Takes a new list; a list different from the last one moves the holds.
    void setLevels(std::vector<float> levels);
    // On show: no holds, and the bars at the levels.
    void reset();
    // One smoothing step towards the levels; whether a bar moved enough to draw anew.
    bool tick();

    // The level drawn for a channel and its hold fraction.
    double displayed(std::size_t channel) const;
    double hold(std::size_t channel) const;

private:
    void updateHold(const std::vector<float>& levels);

    std::vector<float> levels_;
    std::vector<double> held_;
    std::vector<double> smoothed_;
};

} // namespace palomir
