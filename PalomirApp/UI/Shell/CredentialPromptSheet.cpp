/*
 * Builds the sign-in form and carries a save through it in three steps. save() copies the typed
 * values and hands them to background work, the worker stores them under the camera's id and
 * returns a failure sentence or nothing, and saved() brings that outcome back to the widgets and
 * the state. saving_ spans the gap between the first and last step, and refreshButtons(), which
 * edits to either field also run, keeps both buttons off while it is set.
 */
#include "UI/Shell/CredentialPromptSheet.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "Scheduling/BackgroundWork.h"
#include "System/PalomirSecretStoreError.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace palomir {

CredentialPromptSheet::CredentialPromptSheet(AppState& state, const Camera& camera, QWidget* parent)
    : QDialog(parent)
    , state_(state)
    , camera_(camera)
    , title_(PlainLabel::make(QString::fromStdString(camera.name) + QStringLiteral(" needs a sign-in"),
                              Font::cardTitle(), Palette::text(), true))
    , username_(new QLineEdit(QString::fromLatin1(kDefaultUsername)))
    , password_(new QLineEdit)
    , note_(PlainLabel::make(QString(), Font::caption(), Palette::warn(), true))
    , later_(new PalomirButton(QStringLiteral("Later"), PalomirGhostButtonStyle {true, Palette::text()}))
    , save_(new PalomirButton(QStringLiteral("Save"), PalomirPrimaryButtonStyle {true, std::nullopt}))
{
    setWindowTitle(title_->text());
    SheetFrame::apply(*this);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(title_);
    column->addWidget(PlainLabel::make(
        QStringLiteral("This camera answered but will not accept control commands until Palomir can sign in. The "
                       "password is kept in the login keyring, never in the camera list."),
        Font::caption(), Palette::faint(), true));
    username_->setPlaceholderText(QStringLiteral("Username"));
    palomirField(username_);
    column->addWidget(username_);
    password_->setPlaceholderText(QStringLiteral("Password"));
    password_->setEchoMode(QLineEdit::Password);
    palomirField(password_);
    column->addWidget(password_);
    // Takes no room in the column until a failed store gives it a sentence.
    note_->hide();
    column->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(later_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(username_, &QLineEdit::textChanged, this, &CredentialPromptSheet::refreshButtons);
    connect(password_, &QLineEdit::textChanged, this, &CredentialPromptSheet::refreshButtons);
    connect(later_, &QAbstractButton::clicked, this, &CredentialPromptSheet::later);
    connect(save_, &QAbstractButton::clicked, this, &CredentialPromptSheet::save);
    // The password starts empty, so Save begins disabled with its tooltip explaining why.
    refreshButtons();
}

void CredentialPromptSheet::refreshButtons()
{
    // Typed text counts as it is: a single space is a user name.
    const bool complete = !username_->text().isEmpty() && !password_->text().isEmpty();
    save_->setEnabled(complete && !saving_);
    save_->setToolTip(complete ? QString() : QString::fromLatin1(kSaveNeedsBoth));
    later_->setEnabled(!saving_);
}

void CredentialPromptSheet::later()
{
    // An emptied prompt may make the presenter close this sheet before reject() runs. That is
    // harmless: delete-on-close defers the deletion to the event loop, and the presenter ignores a
    // sheet it has already let go.
    state_.cameras().credentialPrompt.set(std::nullopt);
    reject();
}

void CredentialPromptSheet::save()
{
    // Set before the work starts, so a second click cannot begin another store. Typing stays
    // possible meanwhile, and the refresh it causes still finds saving_ set.
    saving_ = true;
    refreshButtons();
    // Copied here because the worker must not touch widgets. The same copies return to saved(), so
    // what is applied to the camera is what was stored, even if the fields were edited in between.
    const std::string username = username_->text().toStdString();
    const std::string password = password_->text().toStdString();
    // The keyring may wait on the desktop's keyring daemon: never on the main thread.
    BackgroundWork::run(
        this,
        [username, password, id = camera_.id]() -> std::optional<std::string> {
            try {
                CameraCredentials::store(username, password, id);
                return std::nullopt;
            } catch (const PalomirSecretStoreError& error) {
                // The sentence becomes the worker's result, and an empty optional means the store
                // succeeded. Other exception types are not turned into a sentence here.
                return error.errorDescription();
            }
        },
        [this, username, password](const std::optional<std::string>& failure) { saved(failure, username, password); });
}

void CredentialPromptSheet::saved(const std::optional<std::string>& failure, const std::string& username,
                                  const std::string& password)
{
    saving_ = false;
    refreshButtons();
    // Closed meanwhile (Escape, another camera's sheet): the sign-in is stored, nothing more.
    if (!isVisible())
        return;
    // The prompt stays set and the sheet stays open with the typed text, so Save can be tried
    // again at once.
    if (failure) {
        note_->setText(QString::fromStdString(*failure));
        note_->show();
        return;
    }
    // Changes a copy: camera_ keeps the user name the sheet was opened with, and its id, which the
    // presenter compares, stays the same.
    Camera signedIn = camera_;
    signedIn.username = username;
    state_.cameraListUpkeep().update(signedIn);
    state_.cameraDriving().reloadFeed(signedIn);
    state_.cameraListUpkeep().reprobeVideoAfterCredentials(signedIn, username, password);
    state_.cameras().credentialPrompt.set(std::nullopt);
    accept();
}

} // namespace palomir
