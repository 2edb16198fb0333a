#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

namespace palomir {

class PalomirButton;

// "Save preset": names the current codec and bit rate. "Save" hands the name as typed to the
// caller (which trims it and saves nothing for a blank one); "Cancel" and Escape close it. Window-
// modal over the parent's window; the name starts empty at every present().
class SavePresetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kPadding = 20;
    static constexpr int kSpacing = 12;
    static constexpr const char* kMessage =
        "Saves the current codec and bitrate under this name — recall it any time from Saved presets.";

    using Save = std::function<void(const QString& name)>;

    SavePresetDialog(Save save, QWidget* parent = nullptr);

    // Empties the name and opens the dialog.
    void present();

    QLineEdit* nameField() const { return name_; }
    PalomirButton* saveButton() const { return save_; }
    PalomirButton* cancelButton() const { return cancel_; }

private:
    void saveAndClose();

    Save saveName_;
    QLineEdit* name_;
    PalomirButton* save_;
    PalomirButton* cancel_;
};

} // namespace palomir
