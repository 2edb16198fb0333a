#pragma once

#include <QString>

class QComboBox;

namespace palomir {

// Shows a picker's stored choice: the entry at `index`, or, when the choice is no longer offered
// (index -1), its name marked unavailable in place of a blank box. The picker emits nothing.
class PickerChoice {
public:
    PickerChoice() = delete;

    static void show(QComboBox& picker, int index, const QString& stored);
    static QString unavailable(const QString& stored);
};

} // namespace palomir
