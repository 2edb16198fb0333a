/*
 * Builds the Stream Deck card and keeps it in step with the application's state. The switch writes
 * through the glue, and refresh() reads the flag, the code and the link's status back. It runs at
 * the end of construction, on each change of the surfaces facet and after a renewal. The code
 * comes from the bridge and not from the facet, so code that changes it here has to call refresh()
 * as well.
 */
#include "UI/Settings/StreamDeckCard.h"

#include "Core/AppState.h"
#include "Core/StreamDeckGlue.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Switch.h"
#include "UI/Settings/ServiceRows.h"
#include "UI/Settings/ServiceSummaries.h"
#include "UI/Settings/SettingsStatusRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

StreamDeckCard::StreamDeckCard(AppState& state, std::uint16_t port, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , toggle_(new Switch)
    , pairing_(new QWidget)
    , code_(ServiceRows::selectableText(QString(), Palette::text()))
    , newCode_(ghostButton(QStringLiteral("New code")))
    , instruction_(explanation(QStringLiteral("In the Palomir Stream Deck action, use 127.0.0.1, port %1 and this "
                                              "code. Palomir keeps the code from one launch to the next; it "
                                              "changes only when you choose New code.")
                                   .arg(port)))
    , status_(new SettingsStatusRow)
{
    addRow(title(QStringLiteral("Stream Deck")));
    addRow(explanation(QStringLiteral(
               "Control the vision mixer, programme transport and PTZ from Elgato Stream Deck. Palomir only accepts "
               "paired controllers on this computer; nothing is exposed to the LAN.")),
           kDescriptionTop);
    addRow(ServiceRows::switchRow(QStringLiteral("Enable Stream Deck control"), toggle_), kSwitchTop);

    // The layout makes the label, code, button and instruction children of pairing_, so hiding
    // that one widget hides them together.
    auto* column = new QVBoxLayout(pairing_);
    column->setContentsMargins(0, kPairingTop, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(kPairingSpacing);
    row->addWidget(PlainLabel::make(QStringLiteral("Pairing code"), Font::body(), Palette::text()), 0,
                   Qt::AlignVCenter);
    code_->setWordWrap(false);
    // The visible words are a separate label, so the code needs its own name for screen readers.
    code_->setAccessibleName(QStringLiteral("Pairing code"));
    row->addWidget(code_, 0, Qt::AlignVCenter);
    row->addWidget(newCode_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(kInstructionTop);
    column->addWidget(instruction_);
    addRow(pairing_);
    addRow(sectionDivider());
    addRow(status_);

    StreamDeckGlue& glue = state_.streamDeckGlue();
    // The lambda holds a reference reached through `state`, one reason why `state` must outlive
    // the card.
    connect(toggle_, &Switch::toggled, this, [&glue](bool on) {
        glue.setStreamDeckEnabled(on);
        glue.applyStreamDeckSettings();
    });
    connect(newCode_, &QAbstractButton::clicked, this, &StreamDeckCard::renewCode);
    connect(&state_.surfaces(), &StateFacet::changed, this, &StreamDeckCard::refresh);
    // The signal reports later changes only; this fills in the first values, once every row
    // exists.
    refresh();
}

void StreamDeckCard::refresh()
{
    const auto& surfaces = state_.surfaces();
    const bool on = surfaces.streamDeckEnabled.get();
    // Follows the stored flag, so a change made elsewhere shows here too.
    toggle_->setOn(on);
    pairing_->setVisible(on);
    // While control is off the code is not read, and the hidden label keeps its last text until
    // control is on again.
    if (on)
        code_->setText(QString::fromStdString(state_.streamDeck().pairingCode()));
    const auto& status = surfaces.streamDeckStatus.get();
    // Set whether control is on or off; a status without an error passes nullopt.
    status_->setStatus(status.listening, QString::fromStdString(ServiceSummaries::streamDeck(status)),
                       status.error ? std::optional(QString::fromStdString(*status.error)) : std::nullopt);
}

// The code is no published value: the card reads it again at once.
void StreamDeckCard::renewCode()
{
    state_.streamDeck().renewPairingCode();
    refresh();
}

} // namespace palomir
