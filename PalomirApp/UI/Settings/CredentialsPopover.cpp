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
#include "UI/Design/Shapes.h"
#include "UI/Design/Style.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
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
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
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
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding + kArrowHeight);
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
    anchor_ = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    anchorHeight_ = anchor->height();
    place();
    show();
    password_->setFocus();
}

void CredentialsPopover::place()
{
    // Measured at the fixed width, so a wrapped note counts all its lines, in the fonts the style
    // sheet gives the fields.
    ensurePolished();
    layout()->activate();
    resize(kWidth, std::max(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(kWidth)));
    QPoint corner(anchor_.x() - width() / 2, anchor_.y() - height() - kAnchorGap);
    // Kept on the screen: a tile near the window's edge must not push the fields off it, and a
    // button near the top opens the popover below it.
    below_ = false;
    if (const QScreen* screen = QGuiApplication::screenAt(anchor_)) {
        const QRect room = screen->availableGeometry();
        corner.setX(std::clamp(corner.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        below_ = corner.y() < room.top();
    }
    if (below_)
        corner.setY(anchor_.y() + anchorHeight_ + kAnchorGap);
    layout()->setContentsMargins(kPadding, kPadding + (below_ ? kArrowHeight : 0), kPadding,
                                 kPadding + (below_ ? 0 : kArrowHeight));
    move(corner);
    // The arrow stays on the anchor, short of the rounded corners.
    arrowX_ = std::clamp(anchor_.x() - corner.x(), kRadius + kArrowHalfWidth, width() - kRadius - kArrowHalfWidth);
    // A window of its own has no translucency without a compositor: its shape cuts the corners.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
}

QPainterPath CredentialsPopover::outline() const
{
    // The panel, and the arrow on the edge that faces the anchor.
    const qreal top = below_ ? kArrowHeight : 0;
    const qreal base = below_ ? top + 1 : height() - kArrowHeight - 1;
    QPainterPath panel = Shapes::roundedRect(QRectF(0, top, width(), height() - kArrowHeight), kRadius);
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - kArrowHalfWidth, base);
    arrow.lineTo(arrowTip());
    arrow.lineTo(arrowX_ + kArrowHalfWidth, base);
    arrow.closeSubpath();
    return panel.united(arrow);
}

void CredentialsPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    painter.fillPath(shape, Palette::panel());
    painter.setPen(QPen(Palette::lineStrong(), 1.5));
    painter.drawPath(shape);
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
    // A long sentence wraps onto more lines: the popover grows upwards, its foot staying put.
    if (isVisible())
        place();
}

} // namespace palomir
