/*
 * Keeps two copies of one camera: the record last received from outside and the draft that the
 * fields edit. Operator input is written into the draft and ends in commit(), which updates the
 * picture and the spoken names and then calls the update callback. Records from outside enter
 * through setCamera(), are merged into the draft and reach the widgets through showDraft(). The
 * picture-source section works on the same draft by reference and reports back through commit().
 * The editor has to exist before the channel count is passed on or the draft is shown, because
 * both use its widgets.
 */
#include "UI/Settings/CameraGridTile.h"

#include "UI/Design/Palette.h"
#include "UI/Design/Style.h"
#include "UI/Settings/AddressField.h"
#include "UI/Settings/CameraPictureSource.h"
#include "UI/Settings/CaptionSymbolButton.h"
#include "UI/Settings/CredentialsPopover.h"
#include "UI/Settings/EditorDisclosureHeader.h"
#include "UI/Settings/LabeledField.h"
#include "UI/Settings/TilePicture.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

const char* const kSignInHelp = "Sign-in details for this camera, stored in the keyring";
const char* const kRemoveHelp = "Remove this camera and forget its credentials";
const char* const kRemovalMessage = "Its stored credentials are removed from the keyring too.";

// An empty name still gives a readable label, such as "Remove this camera".
QString nameOrThisCamera(const std::string& name)
{
    return name.empty() ? QStringLiteral("this camera") : QString::fromStdString(name);
}

} // namespace

CameraGridTile::CameraGridTile(AppState& state, const Camera& camera, int channelCount, Update onUpdate,
                               Remove onRemove, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , camera_(camera)
    , draft_(camera)
    , onUpdate_(std::move(onUpdate))
    , onRemove_(std::move(onRemove))
    , picture_(new TilePicture(state, camera, this))
    , header_(new EditorDisclosureHeader(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(picture_);
    column->addWidget(header_);
    // Called in the body, not in the initializer list: the field pointers are declared after
    // editor_ with null defaults, which would wipe what makeEditor() had stored in them.
    editor_ = makeEditor();
    column->addWidget(editor_);
    editor_->hide();
    // From here on the header's checked state decides whether the editor is visible, so
    // setExpanded() needs to do no more than check the header.
    connect(header_, &QAbstractButton::toggled, editor_, &QWidget::setVisible);
    pictureSource_->setChannelCount(channelCount);
    showDraft();
}

QWidget* CameraGridTile::makeEditor()
{
    auto* editor = new QWidget(this);
    auto* fields = new QVBoxLayout(editor);
    fields->setContentsMargins(kEditorPadding, kEditorPadding, kEditorPadding, kEditorPadding);
    fields->setSpacing(kEditorSpacing);

    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    palomirField(name_);
    fields->addWidget(LabeledField::make(QStringLiteral("Name"), name_));

    address_ = new AddressField;
    address_->setPlaceholderText(QString::fromLatin1(CameraPictureSource::kPlaceholderHost));
    address_->setAccessibleName(QStringLiteral("Address"));
    palomirField(address_);
    fields->addWidget(LabeledField::make(QStringLiteral("Address"), address_));

    protocol_ = new QComboBox;
    protocol_->setAccessibleName(QStringLiteral("Protocol"));
    for (const CameraProtocol protocol : CameraProtocol::allCases())
        protocol_->addItem(QString::fromUtf8(protocol.title().data(), qsizetype(protocol.title().size())));
    fields->addWidget(LabeledField::make(QStringLiteral("Protocol"), protocol_));

    // The section writes through a reference to draft_, so its change is already in the draft when
    // the callback runs commit().
    pictureSource_ = new CameraPictureSource(state_, draft_, [this] { commit(); });
    fields->addWidget(pictureSource_);

    signIn_ = new CaptionSymbolButton(QStringLiteral("Sign-in…"), Symbol::Key);
    signIn_->setToolTip(QString::fromUtf8(kSignInHelp));
    remove_ = new CaptionSymbolButton(QStringLiteral("Remove"), Symbol::XMark);
    remove_->setToolTip(QString::fromUtf8(kRemoveHelp));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(kActionSpacing);
    actions->addWidget(signIn_);
    actions->addStretch(1);
    actions->addWidget(remove_);
    fields->addLayout(actions);

    // textEdited is emitted for the operator's typing but not for setText(), so showDraft() can
    // fill the field without causing a commit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        commit();
    });
    connect(address_, &AddressField::taken, this, &CameraGridTile::typeAddress);
    // activated, unlike currentIndexChanged, stays silent when showDraft() sets the index from
    // code.
    connect(protocol_, &QComboBox::activated, this, &CameraGridTile::chooseProtocol);
    connect(signIn_, &QAbstractButton::clicked, this, &CameraGridTile::openCredentials);
    connect(remove_, &QAbstractButton::clicked, this, &CameraGridTile::confirmRemoval);
    return editor;
}

CredentialsPopover* CameraGridTile::credentialsPopover() const
{
    return popover_;
}

DestructiveConfirmation* CameraGridTile::removalDialog() const
{
    return removal_;
}

bool CameraGridTile::isExpanded() const
{
    return header_->isOpen();
}

void CameraGridTile::setExpanded(bool expanded)
{
    header_->setChecked(expanded);
}

QString CameraGridTile::removalTitle(const std::string& name)
{
    return QStringLiteral("Remove ") + QString::fromStdString(name) + QStringLiteral("?");
}

// Merges a new record of the same camera into the draft, or starts over for a different one. If
// the operator is typing the name "Stage" when a record with a repaired host arrives, the draft
// takes that host and keeps "Stage".
void CameraGridTile::setCamera(const Camera& camera)
{
    if (camera.id != camera_.id) {
        // What was typed for the previous camera is not this one's.
        address_->drop();
        pictureSource_->rtspField()->drop();
        camera_ = camera;
        draft_ = camera;
        showDraft();
        return;
    }
    camera_ = camera;
    Camera next = camera;
    if (typingIn(name_))
        next.name = draft_.name;
    if (typingIn(address_))
        next.host = draft_.host;
    if (typingIn(pictureSource_->rtspField()))
        next.streamURL = draft_.streamURL;
    // A record that merely echoes the operator's last edit equals the draft, so the fields and the
    // picture are left alone.
    if (next != draft_) {
        draft_ = next;
        showDraft();
    } else {
        // The draft is the same, but the received name may have changed, and the Remove button's
        // spoken name is built from that one.
        showNames();
    }
}

void CameraGridTile::setChannelCount(int channelCount)
{
    pictureSource_->setChannelCount(channelCount);
}

// A field that is not visible does not count as being typed in, so a collapsed editor takes over
// each value of a new record.
bool CameraGridTile::typingIn(const QWidget* field) const
{
    // The window's focus widget, active window or not: the operator returns to the same field.
    return field->isVisible() && field->window()->focusWidget() == field;
}

// The callback comes last, so the picture and the names already match the draft if it leads back
// into setCamera().
void CameraGridTile::commit()
{
    picture_->setCamera(draft_);
    showNames();
    onUpdate_(draft_);
}

void CameraGridTile::showDraft()
{
    const QString name = QString::fromStdString(draft_.name);
    // setText() moves the cursor to the end and clears the undo history, so a text that is already
    // right is not set again.
    if (name_->text() != name)
        name_->setText(name);
    address_->showText(QString::fromStdString(draft_.host));
    const auto& protocols = CameraProtocol::allCases();
    // The entries were added in the order of allCases(), so a position there is also the index in
    // the box: the third protocol is index 2.
    protocol_->setCurrentIndex(int(std::find(protocols.begin(), protocols.end(), draft_.protocolKind) - protocols.begin()));
    // The section reads the draft by reference, so draft_ must hold its new values before this
    // call.
    pictureSource_->refresh();
    picture_->setCamera(draft_);
    showNames();
}

// Sign-in is named after the draft, which is what the popover receives. Remove is named after the
// last received record, as is the title of the removal dialog.
void CameraGridTile::showNames()
{
    signIn_->setAccessibleName(QStringLiteral("Sign-in details for ") + nameOrThisCamera(draft_.name));
    remove_->setAccessibleName(QStringLiteral("Remove ") + nameOrThisCamera(camera_.name));
}

// The box also reports a choice when the current entry is picked again. Returning early then keeps
// a port that was set for this protocol from being cleared.
void CameraGridTile::chooseProtocol(int index)
{
    const auto& protocols = CameraProtocol::allCases();
    if (index < 0 || index >= int(protocols.size()) || protocols[size_t(index)] == draft_.protocolKind)
        return;
    draft_.protocolKind = protocols[size_t(index)];
    // The new protocol's own default port applies.
    draft_.port.reset();
    commit();
}

void CameraGridTile::typeAddress(const QString& text)
{
    const std::string host = text.toStdString();
    if (host == draft_.host)
        return;
    draft_.host = host;
    commit();
}

void CameraGridTile::openCredentials()
{
    // The sign-in goes to the address as typed so far, not to the one before it.
    address_->take();
    pictureSource_->rtspField()->take();
    // The popover is given the draft at construction, so an open one is closed and replaced by one
    // with the current values.
    if (popover_)
        popover_->close();
    popover_ = new CredentialsPopover(state_, draft_, this);
    popover_->popUp(signIn_);
}

void CameraGridTile::confirmRemoval()
{
    // One dialog at a time. The QPointer turns null once the dialog is destroyed, so a later click
    // can ask again.
    if (removal_)
        return;
    removal_ = DestructiveConfirmation::ask(this, removalTitle(camera_.name), QString::fromUtf8(kRemovalMessage),
                                            QStringLiteral("Remove Camera"), [this] { onRemove_(); });
}

// The layout leaves a hidden editor out, so the same width gives a larger height once the editor
// is open.
int CameraGridTile::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void CameraGridTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The pen is 1 wide and centred on the path. Moving the path in by 0.5 keeps the stroke inside
    // the widget: at width 200 the right edge runs at 199.5 and covers 199 to 200.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(outline, Palette::panelRaised());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(outline);
}

} // namespace palomir
