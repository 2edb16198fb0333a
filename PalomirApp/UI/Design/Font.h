#pragma once

#include <QFont>

// The font roles. Every role is the family "Inter" at a fixed size and weight; sizes are in
// points, which are Qt logical pixels 1:1.
namespace palomir::Font {

inline constexpr int regular = 400;
inline constexpr int semibold = 600;
inline constexpr int bold = 700;
inline constexpr int heavy = 800;

// The smallest size any text or symbol is drawn at: the caption's. Only the tag, upper case and
// heavy, is drawn below it, at the size the design gives it.
inline constexpr int kSmallestSize = 12;

enum class Role { sectionTitle, cardTitle, body, label, caption, statValue, heroTitle, numeric, timecode };

QFont role(Role role);
// Whether the role's digits must not jump: such text is drawn and measured through TabularText,
// as the installed Inter has proportional default figures and Qt 6.4 cannot switch features.
bool hasTabularDigits(Role role);

// "Inter" at any size the pages name outside the roles (half sizes included).
QFont inter(qreal size, int weight);
// The default sans of fontconfig, for the tags and for sizing system symbols.
QFont systemFace(qreal size, int weight);

inline QFont sectionTitle() { return role(Role::sectionTitle); }
inline QFont cardTitle() { return role(Role::cardTitle); }
inline QFont body() { return role(Role::body); }
inline QFont label() { return role(Role::label); }
inline QFont caption() { return role(Role::caption); }
inline QFont statValue() { return role(Role::statValue); }
inline QFont heroTitle() { return role(Role::heroTitle); }
inline QFont numeric() { return role(Role::numeric); }
inline QFont timecode() { return role(Role::timecode); }

inline QFont navTitle() { return inter(13.5, semibold); }
inline QFont productName() { return inter(18, heavy); }
inline QFont statSuffix() { return inter(15, semibold); }
inline QFont tag() { return systemFace(10.5, heavy); }

} // namespace palomir::Font
