/*
 * Sets the look of the stock controls for the whole application: a style object, a dark palette
 * and one style sheet whose colours are filled in from the palette's roles. Style::apply installs
 * them together with the keyboard focus rule. Some sheet rules match only widgets that carry a
 * dynamic property, and the free functions at the end set that property or size a field to suit
 * the sheet.
 */
#include "UI/Design/Style.h"

#include "UI/Design/ControlStyle.h"
#include "UI/Design/KeyboardFocusRule.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlaceholderLook.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Outside any namespace, as the resource's initialiser is declared at global scope; it also keeps
// the linker from dropping the images out of the static library.
static void initDesignImages()
{
    Q_INIT_RESOURCE(design_images);
}

namespace palomir {

namespace {

const char* const kFieldProperty = "palomirField";
const char* const kDisclosureProperty = "palomirDisclosure";

// The sheet's selectors compare the property with "true", which is how a boolean property reads as
// text. The property name must match the one in the sheet exactly, or the rule silently fails to
// apply.
void markForStyleSheet(QWidget* widget, const char* property)
{
    widget->setProperty(property, true);
    // A property selector is matched when the widget is polished, so polish it again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Beside a field's text: the sheet's 10 of padding and 1 of outline either side, and the 2 a line
// edit keeps inside its frame.
constexpr int kFieldTextInset = 2 * (10 + 1 + 2);

// Gives the colour as #rrggbb; any alpha in the value is dropped.
QString hex(QRgb rgb)
{
    return QColor::fromRgb(rgb).name(QColor::HexRgb);
}

// Placeholders %1… in the sheet stand for the palette's roles, in this order.
QString fillRoles(QString sheet)
{
    using namespace Palette::Rgb;
    // QString::arg replaces the lowest-numbered placeholder still in the text, so the list order
    // alone decides which role goes where. If the sheet stopped using %7, faint would land in %8
    // and the roles after it would shift too. A new role goes at the end with the next number, and
    // has to be used in the sheet.
    for (const QRgb role :
         {inputSurface, lineStrong, text, panel, line, accent, faint, elevated, onAccent, background, muted})
        sheet = sheet.arg(hex(role));
    return sheet;
}

} // namespace

// Covers what is drawn from the palette rather than from the sheet. setColor without a group
// writes the active, inactive and disabled groups alike, so this palette does not dim disabled
// controls; the sheet's :disabled rules do that for the controls they name.
QPalette Style::palette()
{
    QPalette p;
    p.setColor(QPalette::Window, Palette::background());
    p.setColor(QPalette::WindowText, Palette::text());
    p.setColor(QPalette::Base, Palette::inputSurface());
    p.setColor(QPalette::AlternateBase, Palette::panel());
    p.setColor(QPalette::Text, Palette::text());
    p.setColor(QPalette::Button, Palette::panel());
    p.setColor(QPalette::ButtonText, Palette::text());
    p.setColor(QPalette::Highlight, Palette::accent());
    p.setColor(QPalette::HighlightedText, Palette::onAccent());
    p.setColor(QPalette::PlaceholderText, PlaceholderLook::textColour());
    p.setColor(QPalette::ToolTipBase, Palette::panel());
    p.setColor(QPalette::ToolTipText, Palette::text());
    p.setColor(QPalette::Link, Palette::accent());
    return p;
}

// Builds the sheet anew on each call. The slider handles hang over their groove by a negative
// margin: a 14px handle on a 4px groove needs (14 - 4) / 2 = 5 on either side to sit centred, so
// the three numbers change together. The filled part of a slider is sub-page when horizontal but
// add-page when vertical, as that is the part below the handle. The calendar's item view rule
// names its parent as well, so it wins over the general item view rule.
QString Style::styleSheet()
{
    // %1 inputSurface, %2 lineStrong, %3 text, %4 panel, %5 line, %6 accent, %7 faint, %8 elevated,
    // %9 onAccent, %10 background, %11 muted.
    return fillRoles(QStringLiteral(R"(
QLineEdit[palomirField="true"], QPlainTextEdit[palomirField="true"], QAbstractSpinBox {
    font-family: "Inter"; font-size: 14px; font-weight: 400; color: %3;
    background: %1; border: 1px solid %2; border-radius: 8px; padding: 8px 10px;
    selection-background-color: %6; selection-color: %9;
}
QLineEdit[palomirField="true"]:disabled, QPlainTextEdit[palomirField="true"]:disabled, QAbstractSpinBox:disabled {
    color: %7; border-color: %5;
}
QComboBox::drop-down, QDateTimeEdit::drop-down {
    subcontrol-origin: border; subcontrol-position: center right; width: 28px; border: none; background: transparent;
}
QComboBox::down-arrow, QDateTimeEdit::down-arrow { image: url(:/Design/chevron-down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled { image: url(:/Design/chevron-down-disabled.png); }
QComboBox {
    font-family: "Inter"; font-size: 13px; color: %3; background: %4;
    border: 1px solid %2; border-radius: 8px; padding: 5px 10px; combobox-popup: 0;
}
QComboBox QAbstractItemView, QAbstractItemView {
    font-family: "Inter"; font-size: 13px; color: %3; background: %4; border: 1px solid %2;
    selection-background-color: %8; selection-color: %3; outline: none;
}
QComboBox QAbstractItemView { padding: 4px; }
QAbstractItemView::item { min-height: 24px; padding: 0 8px; }
QAbstractItemView::item:hover { background: %8; }
QAbstractItemView::item:disabled { color: %7; }
QCheckBox { font-family: "Inter"; font-size: 13px; color: %3; spacing: 8px; }
QComboBox:disabled { color: %7; border-color: %5; }
QCheckBox:disabled { color: %7; }
QSlider::groove:horizontal { height: 4px; background: %5; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %6; border-radius: 2px; }
QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; background: %3; }
QSlider::groove:vertical { width: 4px; background: %5; border-radius: 2px; }
QSlider::add-page:vertical { background: %6; border-radius: 2px; }
QSlider::handle:vertical { width: 14px; height: 14px; margin: 0 -5px; border-radius: 7px; background: %3; }
QSlider::sub-page:horizontal:disabled, QSlider::add-page:vertical:disabled { background: %2; }
QSlider::handle:disabled { background: %7; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }
QScrollBar::handle { background: %2; border-radius: 4px; min-height: 24px; min-width: 24px; margin: 1px; }
QScrollBar::handle:hover { background: %8; }
QScrollBar::handle:pressed { background: %7; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QAbstractScrollArea::corner { background: transparent; border: none; }
QProgressBar {
    font-family: "Inter"; font-size: 12px; color: %3; text-align: center;
    background: %1; border: 1px solid %2; border-radius: 5px; min-height: 10px; max-height: 10px;
}
QProgressBar::chunk { background: %6; border-radius: 4px; }
QToolTip {
    font-family: "Inter"; font-size: 12px; color: %3; background: %4;
    border: 1px solid %2; border-radius: 6px; padding: 4px 6px;
}
QMenuBar {
    font-family: "Inter"; font-size: 13px; font-weight: 500; color: %11; background: %10;
    border: none; border-bottom: 1px solid %5; padding: 3px 12px; spacing: 2px;
}
QMenuBar::item { padding: 4px 10px; border-radius: 6px; background: transparent; }
QMenuBar::item:selected, QMenuBar::item:pressed { color: %3; background: %8; }
QMenuBar::item:disabled { color: %7; }
QMenu { font-family: "Inter"; font-size: 13px; color: %3; background: %4; border: 1px solid %2; padding: 4px; }
QMenu::item { padding: 5px 24px 5px 18px; border-radius: 5px; }
QMenu::item:selected { background: %8; }
QMenu::item:disabled { color: %7; }
QMenu::separator { height: 1px; background: %5; margin: 4px 6px; }
QToolButton[palomirDisclosure="true"] { color: %11; background: transparent; border: none; padding: 2px 0; }
QToolButton[palomirDisclosure="true"]:hover, QToolButton[palomirDisclosure="true"]:checked { color: %3; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: %4; }
QCalendarWidget QToolButton {
    font-family: "Inter"; font-size: 13px; font-weight: 600; color: %3; background: transparent;
    border: none; border-radius: 6px; padding: 4px 8px;
}
QCalendarWidget QToolButton:hover { background: %8; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }
QCalendarWidget QAbstractItemView {
    background: %1; color: %3; border: none; selection-background-color: %6; selection-color: %9;
}
QCalendarWidget QAbstractItemView:disabled { color: %7; }
)"));
}

// Meant to run once the application object exists. The images are registered first because the
// sheet refers to them by their :/Design/ paths.
void Style::apply(QApplication& application)
{
    initDesignImages();
    // The application takes ownership of the style, so nothing here deletes it.
    application.setStyle(new ControlStyle);
    application.setPalette(palette());
    application.setStyleSheet(styleSheet());
    // The rule is a direct child of the application, which owns it and also serves as the record
    // that it is installed. A second call to apply therefore finds it and does not add another.
    if (!application.findChild<KeyboardFocusRule*>(QString(), Qt::FindDirectChildrenOnly))
        new KeyboardFocusRule(&application);
}

// Sets the property for the sheet's field rule on line edits and plain text edits. Spin boxes get
// the same rule by type and need no mark.
void palomirField(QWidget* field)
{
    markForStyleSheet(field, kFieldProperty);
}

// The matching rule is written for QToolButton, so on another kind of widget the mark changes
// nothing in the look.
void palomirDisclosure(QWidget* toggle)
{
    markForStyleSheet(toggle, kDisclosureProperty);
}

// Measures once, with the font and placeholder the field has at the time of the call. Set both
// before calling; a later change to either does not widen the field.
void palomirFieldWidth(QLineEdit* field, int width)
{
    const int placeholder =
        static_cast<int>(std::ceil(QFontMetricsF(field->font()).horizontalAdvance(field->placeholderText())));
    // With a width of 120 and a placeholder 130.4 wide, the text rounds up to 131 and the field
    // becomes 131 + 26 = 157. A placeholder 60 wide needs only 86, so the field stays at 120.
    field->setFixedWidth(std::max(width, placeholder + kFieldTextInset));
}

} // namespace palomir
