#pragma once

#include "Models/CustomRecordingPreset.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace palomir {

class AppState;
class PalomirButton;

// One saved preset: its name recalls it; the trash button asks "Delete <name>?" and "Delete
// Preset" removes every saved preset with its id and stores the list. The name is the operator's
// text and shows as typed.
class CustomPresetRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kTrashSide = 20;
    static constexpr int kTrashSymbol = 11;

    CustomPresetRow(AppState& state, CustomRecordingPreset preset, QWidget* parent = nullptr);

    const CustomRecordingPreset& preset() const { return preset_; }
    PalomirButton* recallButton() const { return recall_; }
    QAbstractButton* trashButton() const { return trash_; }
    // The delete confirmation while it is open.
    QMessageBox* confirmation() const { return confirmation_; }

    // "Delete " + the name + "?", "this preset" standing for an empty name.
    static QString confirmationTitle(const std::string& name);

private:
    void confirmRemoval();
    void remove();

    AppState& state_;
    CustomRecordingPreset preset_;
    PalomirButton* recall_;
    QAbstractButton* trash_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace palomir
