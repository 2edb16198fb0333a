#pragma once

#include "Camera/Camera.h"

#include <QFrame>
#include <QPoint>

#include <optional>
#include <string>

class QLabel;
class QPainterPath;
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
    // Between the arrow's tip and the button it points at.
    static constexpr int kAnchorGap = 4;
    // The arrow under the panel, and the panel's corners.
    static constexpr int kArrowHeight = 9;
    static constexpr int kArrowHalfWidth = 10;
    static constexpr int kRadius = 10;

    // `state` must outlive the popover; `camera` is the editor's draft as it stands.
    CredentialsPopover(AppState& state, const Camera& camera, QWidget* parent = nullptr);

    // Shows the popover just above `anchor` (below it where the screen has no room above),
    // centred on it where the screen allows, its arrow pointing at the anchor's middle wherever
    // the panel lies.
    void popUp(QWidget* anchor);
    // The arrow's tip, in the popover's coordinates.
    QPoint arrowTip() const { return {arrowX_, below_ ? 0 : height()}; }
    bool isBelow() const { return below_; }

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    PalomirButton* saveButton() const { return save_; }
    QLabel* noteLabel() const { return note_; }
    bool isSaving() const { return saving_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Above the anchor point, on the screen, as tall as its content.
    void place();
    // The panel and its arrow.
    QPainterPath outline() const;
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
    // The middle of the anchor's top edge, in global coordinates.
    QPoint anchor_;
    // The anchor's height, for a popover that opens below it.
    int anchorHeight_ = 0;
    bool below_ = false;
    int arrowX_ = kWidth / 2;
};

} // namespace palomir
