#pragma once

#include "Camera/Camera.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace palomir {

class AppState;
class PalomirButton;

// The window-modal sheet that asks for a camera's sign-in: a user name (always "admin" to start)
// and a password. "Save" stores both in the login keyring off the main thread, both buttons
// disabled meanwhile; a refusal shows the keyring's sentence and changes nothing else; success
// keeps the user name on the camera, reopens its picture, probes it again for a picture with the
// sign-in and empties the state's prompt. "Later" only empties the prompt. Neither button answers
// Return. Main thread only.
class CredentialPromptSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 14;
    static constexpr const char* kDefaultUsername = "admin";
    static constexpr const char* kSaveNeedsBoth = "Type a user name and a password first.";

    // `state` must outlive the sheet.
    CredentialPromptSheet(AppState& state, const Camera& camera, QWidget* parent = nullptr);

    const Camera& camera() const { return camera_; }
    QLabel* title() const { return title_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* note() const { return note_; }
    PalomirButton* laterButton() const { return later_; }
    PalomirButton* saveButton() const { return save_; }
    bool isSaving() const { return saving_; }

private:
    void refreshButtons();
    void later();
    void save();
    void saved(const std::optional<std::string>& failure, const std::string& username, const std::string& password);

    AppState& state_;
    Camera camera_;
    bool saving_ = false;
    QLabel* title_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* note_;
    PalomirButton* later_;
    PalomirButton* save_;
};

} // namespace palomir
