#pragma once

#include "Camera/Camera.h"

#include <QFrame>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace palomir {

class AppState;
class PalomirButton;

// The camera editor's sign-in popover: a user name and a password stored in the keyring for the
// camera. The keyring can hold a write behind an unlock prompt, so the write runs off the main
// thread with the button disabled until it answers; on success the camera the state holds then
// (by id; none if it was removed) takes the user name, its feed is reopened and, without a picture,
// it is probed again with the new sign-in. The password lives only in the field until it is saved,
// then the field is emptied. It closes as a popup does, by a click outside; saving leaves it open.
class CredentialsPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 10;
    // Between the popover's bottom edge and the button it hangs from.
    static constexpr int kAnchorGap = 4;

    // `state` must outlive the popover; `camera` is the editor's draft as it stands.
    CredentialsPopover(AppState& state, const Camera& camera, QWidget* parent = nullptr);

    // Shows the popover just above `anchor`, centred on it.
    void popUp(QWidget* anchor);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    PalomirButton* saveButton() const { return save_; }
    QLabel* noteLabel() const { return note_; }
    bool isSaving() const { return saving_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshButton();
    void save();
    void finishSave(const std::optional<std::string>& failure);
    // The steps after a write the keyring took, against the camera the state holds now.
    static void applySaved(AppState& state, const UUID& id, const std::string& username, const std::string& password);

    AppState& state_;
    Camera camera_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* note_;
    PalomirButton* save_;
    bool saving_ = false;
};

} // namespace palomir
