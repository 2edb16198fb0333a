#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRectF>

// The one dark colour scheme every page is drawn in. Views name colours only through these roles.
namespace palomir::Palette {

// The roles as 0xAARRGGBB values, for tables and style sheets.
namespace Rgb {
inline constexpr QRgb background = 0xFF0A0E14;
inline constexpr QRgb backgroundRaised = 0xFF0C121B;
inline constexpr QRgb inputSurface = 0xFF0F1621;
inline constexpr QRgb panel = 0xFF161F2E;
inline constexpr QRgb highlightSurface = 0xFF16232F;
inline constexpr QRgb dial = 0xFF1B2937;
inline constexpr QRgb line = 0xFF1E293B;
inline constexpr QRgb lineStrong = 0xFF26364A;
inline constexpr QRgb elevated = 0xFF2B3A4E;
inline constexpr QRgb panelRaised = panel;
inline constexpr QRgb mediaPlaceholder = 0xFF05080D;
inline constexpr QRgb text = 0xFFE8EEF6;
inline constexpr QRgb muted = 0xFF93A3B8;
inline constexpr QRgb faint = 0xFF7588A3;
inline constexpr QRgb accent = 0xFF34DCEF;
inline constexpr QRgb accentSecondary = 0xFF26CDB8;
inline constexpr QRgb accentDim = 0xFF0E2A33;
inline constexpr QRgb onAccent = 0xFF04121A;
inline constexpr QRgb live = 0xFFFF4D5E;
inline constexpr QRgb ok = 0xFF34D399;
inline constexpr QRgb warn = 0xFFF5A623;
// First stops of the two gradients; the second stops are roles above.
inline constexpr QRgb accentGradientStart = 0xFF3FE4F5;
inline constexpr QRgb windowGlow = 0xFF16202E;
} // namespace Rgb

inline QColor background() { return QColor::fromRgb(Rgb::background); }
inline QColor backgroundRaised() { return QColor::fromRgb(Rgb::backgroundRaised); }
inline QColor inputSurface() { return QColor::fromRgb(Rgb::inputSurface); }
inline QColor panel() { return QColor::fromRgb(Rgb::panel); }
inline QColor highlightSurface() { return QColor::fromRgb(Rgb::highlightSurface); }
inline QColor dial() { return QColor::fromRgb(Rgb::dial); }
inline QColor line() { return QColor::fromRgb(Rgb::line); }
inline QColor lineStrong() { return QColor::fromRgb(Rgb::lineStrong); }
inline QColor elevated() { return QColor::fromRgb(Rgb::elevated); }
inline QColor panelRaised() { return QColor::fromRgb(Rgb::panelRaised); }
inline QColor mediaPlaceholder() { return QColor::fromRgb(Rgb::mediaPlaceholder); }
inline QColor text() { return QColor::fromRgb(Rgb::text); }
inline QColor muted() { return QColor::fromRgb(Rgb::muted); }
inline QColor faint() { return QColor::fromRgb(Rgb::faint); }
inline QColor accent() { return QColor::fromRgb(Rgb::accent); }
inline QColor accentSecondary() { return QColor::fromRgb(Rgb::accentSecondary); }
inline QColor accentDim() { return QColor::fromRgb(Rgb::accentDim); }
inline QColor onAccent() { return QColor::fromRgb(Rgb::onAccent); }
inline QColor live() { return QColor::fromRgb(Rgb::live); }
inline QColor ok() { return QColor::fromRgb(Rgb::ok); }
inline QColor warn() { return QColor::fromRgb(Rgb::warn); }

// Linear, from the rect's top-leading corner to its bottom-trailing corner.
QLinearGradient accentGradient(const QRectF& rect);
// Radial, centred half-way across and a tenth of the height above the top edge, radius 0 to 900.
QRadialGradient windowBackground(const QRectF& rect);

} // namespace palomir::Palette
