#pragma once

class QColor;
class QHBoxLayout;
class QLabel;
class QString;
class QWidget;

namespace palomir {

class PalomirButton;
class PortField;
class Switch;

// Rows the service cards of the Settings page share: a labelled switch, a port row with its Apply
// button, and text the operator can select and copy (an address to type into a panel).
class ServiceRows {
public:
    static constexpr int kPortSpacing = 10;

    ServiceRows() = delete;

    // The label in body text at the leading edge, the switch at the trailing one.
    static QHBoxLayout* switchRow(const QString& label, Switch* toggle);
    // "Port", the field and the button, 10 apart.
    static QHBoxLayout* portRow(PortField* field, PalomirButton* apply);
    // Plain, selectable text in `numeric`, wrapping.
    static QLabel* selectableText(const QString& text, const QColor& color);
};

} // namespace palomir
