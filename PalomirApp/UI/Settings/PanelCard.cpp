/*
 * Connects the card's controls to the state's surfaces and the panel listeners glue. Edits go out
 * to one or the other, and `refresh` brings the surfaces' values back into the widgets, on each
 * `changed` signal and once at the end of construction. Entering a port or follow address is kept
 * apart from acting on it, which takes a separate call to the glue.
 */
#include "UI/Settings/PanelCard.h"

#include "Core/AppState.h"
#include "Core/PanelListenersGlue.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Style.h"
#include "UI/Design/Switch.h"
#include "UI/Settings/PortField.h"
#include "UI/Settings/ServiceRows.h"
#include "UI/Settings/ServiceSummaries.h"
#include "UI/Settings/SettingsStatusRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace palomir {

namespace {

// The explicit optional is needed: the conditional has no common type for a bare QString and
// `nullopt`.
std::optional<QString> errorText(const std::optional<std::string>& error)
{
    return error ? std::optional(QString::fromStdString(*error)) : std::nullopt;
}

} // namespace

// All the widgets kept in members except `pointAt_` are made in the initializer list, so the row
// functions can place them and `refresh` can write to them.
PanelCard::PanelCard(AppState& state, const std::optional<std::string>& localAddress, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , localAddress_(localAddress)
    , toggle_(new Switch)
    , port_(new PortField(QStringLiteral("8080")))
    , apply_(ghostButton(QStringLiteral("Apply")))
    , search_(ghostButton(QStringLiteral("Find free addresses")))
    , picker_(new QComboBox)
    , note_(explanation(QStringLiteral(
          "Nothing answered on these. An address in use by a device that is switched off will also appear free.")))
    , follow_(new QLineEdit)
    , followApply_(ghostButton(QStringLiteral("Apply")))
    , slot_(PlainLabel::make(QString(), Font::numeric(), Palette::accent()))
    , panelStatus_(new SettingsStatusRow)
    , viscaStatus_(new SettingsStatusRow)
{
    addRow(title(QStringLiteral("Control panel")));
    addRow(explanation(QStringLiteral("Point a panel at this computer and Palomir relays its commands to the "
                                      "selected camera, translating protocols where needed.")),
           kExplanationTop);
    addListenerRows();
    addRow(sectionDivider());
    addFollowRows();
    addRow(sectionDivider());
    addRow(panelStatus_);
    addRow(viscaStatus_, kViscaStatusTop);

    // The lambdas that capture this by reference hold on to the glue object itself, not to the
    // local name, so they stay valid after the constructor for as long as the glue lives.
    PanelListenersGlue& glue = state_.panelListeners();
    // `applyPanelSettings` takes no arguments, so the flag is stored first; the other way round it
    // would run while the state still held the old value.
    connect(toggle_, &Switch::toggled, this, [this, &glue](bool on) {
        state_.surfaces().panelEnabled.set(on);
        glue.applyPanelSettings();
    });
    // Committing a port only stores it. Applying waits for a submit, the Apply button or the
    // switch.
    port_->onCommit = [this](std::uint16_t port) { state_.surfaces().panelPort.set(port); };
    port_->onSubmit = [&glue] { glue.applyPanelSettings(); };
    connect(apply_, &QAbstractButton::clicked, this, [&glue] { glue.applyPanelSettings(); });
    connect(search_, &QAbstractButton::clicked, this, [&glue] { glue.findFreeAddresses(); });
    // `activated` fires for the operator's choice only, so the `setCurrentIndex` in a refresh does
    // not write an address back.
    connect(picker_, &QComboBox::activated, this, [this, &glue](int index) {
        glue.setPanelFollowAddress(picker_->itemData(index).toString().toStdString());
    });
    // `textEdited` is silent on `setText`, so a refresh cannot echo into the state. Each keystroke
    // stores the address, but following starts only on Return or the button.
    connect(follow_, &QLineEdit::textEdited, this,
            [&glue](const QString& text) { glue.setPanelFollowAddress(text.toStdString()); });
    connect(follow_, &QLineEdit::returnPressed, this, [&glue] { glue.startPanelFollow(); });
    connect(followApply_, &QAbstractButton::clicked, this, [&glue] { glue.startPanelFollow(); });
    connect(&state_.surfaces(), &StateFacet::changed, this, &PanelCard::refresh);
    refresh();
}

void PanelCard::addListenerRows()
{
    addRow(ServiceRows::switchRow(QStringLiteral("Listen for a control panel"), toggle_), kSwitchTop);
    addRow(ServiceRows::portRow(port_, apply_), kPortTop);

    picker_->setFixedWidth(kPickerWidth);
    picker_->setAccessibleName(QStringLiteral("Free addresses"));
    auto* search = new QHBoxLayout;
    search->setSpacing(kRowSpacing);
    search->addWidget(search_, 0, Qt::AlignVCenter);
    search->addWidget(picker_, 0, Qt::AlignVCenter);
    search->addStretch(1);
    addRow(search, kSearchTop);
    addRow(note_, kNoteTop);
    // `pointAt_` stays null without a local address; `refresh` tests it before it dereferences
    // `localAddress_`, so the two must be set together.
    if (localAddress_) {
        pointAt_ = ServiceRows::selectableText(QString(), Palette::muted());
        addRow(pointAt_, kPointAtTop);
    }
}

void PanelCard::addFollowRows()
{
    addRow(PlainLabel::make(QStringLiteral("Follow panel selection"), Font::body(), Palette::text()));
    addRow(explanation(QStringLiteral(
               "VISCA and Pelco panels name the camera in every command, so they're followed automatically — "
               "point one channel at this computer and click cameras here, or a channel per camera and use the "
               "panel's own buttons, either works with no setting to change. A Panasonic panel has to be asked, "
               "so give its address here. Every camera slot on it must point at this computer.")),
           kFollowExplanationTop);
    palomirField(follow_);
    follow_->setPlaceholderText(QStringLiteral("Panasonic panel address"));
    follow_->setAccessibleName(QStringLiteral("Panasonic panel address"));
    palomirFieldWidth(follow_, kFollowFieldWidth);
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    row->addWidget(follow_, 0, Qt::AlignVCenter);
    row->addWidget(followApply_, 0, Qt::AlignVCenter);
    row->addWidget(slot_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    addRow(row, kFollowTop);
}

void PanelCard::refresh()
{
    const auto& surfaces = state_.surfaces();
    toggle_->setOn(surfaces.panelEnabled.get());
    port_->showPort(surfaces.panelPort.get());

    // The button is off during a scan, so a second one cannot be started from here.
    const bool scanning = surfaces.isScanningAddresses.get();
    search_->setText(scanning ? QStringLiteral("Scanning…") : QStringLiteral("Find free addresses"));
    search_->setEnabled(!scanning);
    const std::string& follow = surfaces.panelFollowAddress.get();
    refreshFreeAddresses(surfaces.freeAddresses.get(), follow);
    if (pointAt_)
        pointAt_->setText(QStringLiteral("Point the panel at %1:%2")
                              .arg(QString::fromStdString(*localAddress_))
                              .arg(surfaces.panelPort.get()));

    // Written only when it differs: `setText` moves the cursor to the end, which would disturb an
    // operator typing in the middle of the address.
    if (follow_->text().toStdString() != follow)
        follow_->setText(QString::fromStdString(follow));
    const auto slot = surfaces.panelSelectedSlot.get();
    slot_->setVisible(slot.has_value());
    slot_->setText(slot ? QStringLiteral("Panel is on CAM %1").arg(*slot) : QString());

    const auto& panel = surfaces.panelStatus.get();
    panelStatus_->setStatus(panel.listening, QString::fromStdString(ServiceSummaries::panel(panel)),
                            errorText(panel.error));
    // One row serves two listeners: Pelco's status goes into the summary alone, while the
    // listening flag and the error are VISCA's.
    const auto& visca = surfaces.viscaPanelStatus.get();
    viscaStatus_->setStatus(visca.listening,
                            QString::fromStdString(ServiceSummaries::visca(visca, surfaces.pelcoPanelStatus.get())),
                            errorText(visca.error));
}

void PanelCard::refreshFreeAddresses(const std::vector<std::string>& addresses, const std::string& follow)
{
    picker_->setVisible(!addresses.empty());
    note_->setVisible(!addresses.empty());
    // Any change of the surfaces leads here, so the list is rebuilt only when the addresses differ
    // from those it was last filled with; otherwise unrelated changes would clear it under an
    // operator who is choosing.
    if (listedAddresses_ != addresses) {
        picker_->clear();
        // This entry's empty data matches an empty follow address, and choosing it clears the
        // address.
        picker_->addItem(QStringLiteral("—"), QString());
        for (const std::string& address : addresses)
            picker_->addItem(QString::fromStdString(address), QString::fromStdString(address));
        listedAddresses_ = addresses;
    }
    // With two free addresses the list has three entries: following the second selects index 2, an
    // empty follow address index 0, and an address not in the list gives -1, which leaves nothing
    // selected.
    picker_->setCurrentIndex(picker_->findData(QString::fromStdString(follow)));
}

} // namespace palomir
