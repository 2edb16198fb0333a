#pragma once

#include "Camera/Camera.h"
#include "UI/Design/DestructiveConfirmation.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;

namespace palomir {

class AddressField;
class AppState;
class CameraPictureSource;
class CaptionSymbolButton;
class CredentialsPopover;
class EditorDisclosureHeader;
class TilePicture;

// One camera of the Settings page's camera card: its live picture with its name, and a collapsible
// editor of name, address, protocol and picture source, with the sign-in popover and removal.
//
// The tile edits a draft of the camera and hands the whole draft to `onUpdate` at every change,
// untrimmed: the name keystroke by keystroke, an address (the host, the RTSP address) once the
// operator has finished typing it, so that no address half typed is contacted. A new record of the
// same camera (the sign-in's user name, a host the core repaired, a picture the core moved) is taken
// into the draft field by field, except for the field the operator is typing in, so the next
// keystroke never commits older values over it. A record of another camera replaces the draft.
// Main thread only.
class CameraGridTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 9;
    static constexpr int kEditorSpacing = 8;
    static constexpr int kEditorPadding = 8;
    static constexpr int kActionSpacing = 10;

    using Update = std::function<void(const Camera&)>;
    using Remove = std::function<void()>;

    // `state` must outlive the tile.
    CameraGridTile(AppState& state, const Camera& camera, int channelCount, Update onUpdate, Remove onRemove,
                   QWidget* parent = nullptr);

    void setCamera(const Camera& camera);
    void setChannelCount(int channelCount);

    const Camera& camera() const { return camera_; }
    const Camera& draft() const { return draft_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

    TilePicture* picture() const { return picture_; }
    EditorDisclosureHeader* header() const { return header_; }
    QLineEdit* nameField() const { return name_; }
    AddressField* addressField() const { return address_; }
    QComboBox* protocolPicker() const { return protocol_; }
    CameraPictureSource* pictureSource() const { return pictureSource_; }
    CaptionSymbolButton* signInButton() const { return signIn_; }
    CaptionSymbolButton* removeButton() const { return remove_; }
    // While shown.
    CredentialsPopover* credentialsPopover() const;
    DestructiveConfirmation* removalDialog() const;

    static QString removalTitle(const std::string& name);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeEditor();
    // The draft changed here: shows what follows from it and hands it on.
    void commit();
    // Shows the whole draft in the fields, emitting nothing.
    void showDraft();
    void showNames();
    bool typingIn(const QWidget* field) const;
    void chooseProtocol(int index);
    void typeAddress(const QString& text);
    void openCredentials();
    void confirmRemoval();

    AppState& state_;
    Camera camera_;
    Camera draft_;
    Update onUpdate_;
    Remove onRemove_;
    TilePicture* picture_;
    EditorDisclosureHeader* header_;
    QWidget* editor_ = nullptr;
    QLineEdit* name_ = nullptr;
    AddressField* address_ = nullptr;
    QComboBox* protocol_ = nullptr;
    CameraPictureSource* pictureSource_ = nullptr;
    CaptionSymbolButton* signIn_ = nullptr;
    CaptionSymbolButton* remove_ = nullptr;
    QPointer<CredentialsPopover> popover_;
    QPointer<DestructiveConfirmation> removal_;
};

} // namespace palomir
