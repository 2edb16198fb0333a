#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include <QDialog>

#include "Core/StreamingControl.h"
#include "Models/StreamDestination.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace palomir {

class AppState;
class PalomirButton;

// The window-modal sheet that adds a streaming destination or edits one: the service, whose preset
// fills in its ingest address, the name, the server address and a new stream key. The key goes from
// its field to the vault and nowhere else: it is never read back, and the field is emptied when the
// sheet closes. Made afresh for every opening. Main thread only.
class DestinationSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 14;
    static constexpr int kHintSpacing = 3;
    static constexpr const char* kURLHint =
        "Any rtmp:// or rtmps:// address. Presets fill in each service's published one.";
    static constexpr const char* kKeyHint =
        "Stored in the login keyring. It stays on this computer and is never shown again.";
    static constexpr const char* kKeepKeyPlaceholder = "New stream key (leave blank to keep)";
    static constexpr const char* kKeyPlaceholder = "Stream key";

    // Adding when `existing` is empty. `state` must outlive the sheet.
    DestinationSheet(AppState& state, std::optional<StreamDestination> existing, QWidget* parent = nullptr);

    bool isEditing() const { return existing_.has_value(); }
    bool hasStoredKey() const;
    bool isValid() const;
    // A key is on its way to the vault: Save and Cancel are off until its answer.
    bool isSaving() const { return saving_; }

    // Fills the fields once, on the first showing: the first preset when adding, the destination
    // when editing. Never reads a stored key.
    void load();
    // Adds or rewrites the destination and stores a typed key off the main thread, then closes; a
    // refused key stays open with the vault's sentence as the note.
    void save();

    const StreamDestination::Preset& preset() const;
    QLabel& title() const { return *title_; }
    QComboBox& service() const { return *service_; }
    QLineEdit& nameField() const { return *name_; }
    QLineEdit& urlField() const { return *url_; }
    QLineEdit& keyField() const { return *key_; }
    QLabel& note() const { return *note_; }
    PalomirButton& cancelButton() const { return *cancel_; }
    PalomirButton& confirmButton() const { return *confirm_; }

    // Empties the key field on every way out.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Return saves, as the primary button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* fieldWithHint(QLineEdit* field, const char* hint);
    void choosePreset(int index);
    void saveNew();
    void saveEdited();
    void startSaving();
    StreamingControl::KeyAnswer whenSaved();
    void saved(const std::optional<std::string>& refusal);
    void showNote(const QString& text);
    void refresh();

    AppState& state_;
    std::optional<StreamDestination> existing_;
    bool loaded_ = false;
    bool saving_ = false;
    QLabel* title_;
    QComboBox* service_;
    QLineEdit* name_;
    QLineEdit* url_;
    QLineEdit* key_;
    QLabel* note_;
    PalomirButton* cancel_;
    PalomirButton* confirm_;
};

} // namespace palomir
