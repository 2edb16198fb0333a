#include "UI/Settings/CredentialsPopover.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "Scheduling/BackgroundWork.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace palomir {

namespace {
const char* const kDefaultUsername = "admin";
const char* const kSavedNote = "Saved";
const char* const kRefusedNote = "The keyring refused it: ";
} // namespace

CredentialsPopover::CredentialsPopover(AppState& state, const Camera& camera, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , state_(state)
    , camera_(camera)
    , username_(new QLineEdit(QString::fromStdString(camera.username.value_or(kDefaultUsername))))
    , password_(new QLineEdit)
    , note_(PlainLabel::make(QString(), Font::caption(), Palette::ok(), true))
    , save_(new PalomirButton(QStringLiteral("Save to keyring"), PalomirPrimaryButtonStyle {true, std::nullopt}))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    username_->setPlaceholderText(QStringLiteral("Username"));
    username_->setAccessibleName(QStringLiteral("Username"));
    palomirField(username_);
    password_->setPlaceholderText(QStringLiteral("Password"));
    password_->setAccessibleName(QStringLiteral("Password"));
    password_->setEchoMode(QLineEdit::Password);
    palomirField(password_);
    note_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(PlainLabel::make(QStringLiteral("Sign-in for ") + QString::fromStdString(camera.name),
                                       Font::cardTitle(), Palette::text()));
    column->addWidget(PlainLabel::make(QStringLiteral("Only needed if the camera refuses commands without one."),
                                       Font::caption(), Palette::faint(), true));
    column->addWidget(username_);
    column->addWidget(password_);
    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addWidget(note_, 1);
    row->addStretch();
    row->addWidget(save_);
    column->addLayout(row);

    connect(password_, &QLineEdit::textChanged, this, &CredentialsPopover::refreshButton);
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (save_->isEnabled())
            save();
    });
    connect(save_, &QAbstractButton::clicked, this, &CredentialsPopover::save);
    refreshButton();
}

void CredentialsPopover::popUp(QWidget* anchor)
{
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    move(top.x() - width() / 2, top.y() - height() - kAnchorGap);
    show();
    password_->setFocus();
}

void CredentialsPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
    painter.setPen(Palette::line());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CredentialsPopover::refreshButton()
{
    save_->setEnabled(!saving_ && !password_->text().isEmpty());
}

void CredentialsPopover::save()
{
    saving_ = true;
    refreshButton();
    const std::string username = username_->text().toStdString();
    const std::string password = password_->text().toStdString();
    QPointer<CredentialsPopover> self(this);
    // The state, not the popover, carries the answer: a write the keyring took must reach the
    // camera even when the operator closed the popover meanwhile.
    BackgroundWork::run(
        &state_,
        [id = camera_.id, username, password]() -> std::optional<std::string> {
            try {
                CameraCredentials::store(username, password, id);
                return std::nullopt;
            } catch (const std::exception& refused) {
                return std::string(refused.what());
            }
        },
        [state = &state_, self, id = camera_.id, username, password](const std::optional<std::string>& failure) {
            if (!failure)
                applySaved(*state, id, username, password);
            if (self)
                self->finishSave(failure);
        });
}

void CredentialsPopover::applySaved(AppState& state, const UUID& id, const std::string& username,
                                    const std::string& password)
{
    const auto& cameras = state.cameras().cameras.get();
    const auto held = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& camera) { return camera.id == id; });
    if (held == cameras.end())
        return;
    Camera signedIn = *held;
    signedIn.username = username;
    state.cameraListUpkeep().update(signedIn);
    state.cameraDriving().reloadFeed(signedIn);
    state.cameraListUpkeep().reprobeVideoAfterCredentials(signedIn, username, password);
}

void CredentialsPopover::finishSave(const std::optional<std::string>& failure)
{
    saving_ = false;
    if (failure) {
        // A refusal must not read as saved: it takes the warning colour.
        note_->setText(QString::fromUtf8(kRefusedNote) + QString::fromStdString(*failure));
        PlainLabel::setColor(*note_, Palette::warn());
    } else {
        password_->clear();
        note_->setText(QString::fromUtf8(kSavedNote));
        PlainLabel::setColor(*note_, Palette::ok());
    }
    note_->show();
    refreshButton();
}

} // namespace palomir
