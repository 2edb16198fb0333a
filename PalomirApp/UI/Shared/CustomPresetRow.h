#pragma once

#include "Models/CustomRecordingPreset.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/Font.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace palomir {

class PalomirButton;

// One saved preset: its name recalls it; the trash button removes it, after asking "Delete
// <name>?" ("Delete Preset") when the list wants a confirmation. The name is the operator's text
// and shows as typed.
class CustomPresetRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kTrashSide = 20;
    static constexpr int kTrashSymbol = Font::kSmallestSize;

    // What the list's owner does with a row's preset.
    struct Actions {
        std::function<void(const CustomRecordingPreset&)> recall;
        std::function<void(const UUID&)> remove;
        bool confirmRemoval = true;
    };

    CustomPresetRow(CustomRecordingPreset preset, Actions actions, QWidget* parent = nullptr);

    const CustomRecordingPreset& preset() const { return preset_; }
    PalomirButton* recallButton() const { return recall_; }
    QAbstractButton* trashButton() const { return trash_; }
    // The delete confirmation while it is open.
    DestructiveConfirmation* confirmation() const { return confirmation_; }

    // "Delete " + the name + "?", "this preset" standing for an empty name.
    static QString confirmationTitle(const std::string& name);

private:
    void confirmRemoval();
    void remove();

    CustomRecordingPreset preset_;
    Actions actions_;
    PalomirButton* recall_;
    QAbstractButton* trash_;
    QPointer<DestructiveConfirmation> confirmation_;
};

} // namespace palomir
